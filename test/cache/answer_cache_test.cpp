// The answers kept for their TTL: what is kept and for how long, what a hit
// carries of its own client, the least recently used out first, and stale
// answers when the upstream fails. Time is the test's own.
#include "answer_cache.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "allocation_count.hpp"
#include "dns_builder.hpp"
#include "message_view.hpp"
#include "send_buffer.hpp"
#include "wire.hpp"

namespace {

using namespace dns;
using std::chrono::seconds;
using clock_type = answer_cache::clock;

constexpr std::uint16_t ID = 0x1111;
constexpr std::uint16_t OTHER_ID = 0x2222;
// Every time in these tests is an offset from this fixed point, so ages are exact and nothing
// waits for the real clock.
const clock_type::time_point T0{};

bytes asked(const std::string& qname, std::uint16_t id = ID, std::uint16_t qtype = A) {
    return query(id, name(qname), qtype);
}

// Both records carry their own TTL, so a test can tell a TTL lowered for each record from one
// lowered for the whole reply. The ID is always ID; a test that expects another client's ID
// patches the first two bytes.
bytes two_a(const std::string& qname, std::uint32_t first_ttl, std::uint32_t second_ttl) {
    return message(ID, dns::question(name(qname)))
        .answer(record(TO_QNAME, A, first_ttl, ipv4(192, 0, 2, 1)))
        .answer(record(TO_QNAME, A, second_ttl, ipv4(192, 0, 2, 2)))
        .encode();
}

// The record's own TTL and the minimum in its data are separate, because a negative answer is kept
// for the smaller of the two: soa(900, 60) gives 60 s and soa(30, 600) gives 30 s.
bytes soa(std::uint32_t ttl, std::uint32_t minimum) {
    return record(TO_QNAME, SOA, ttl,
                  cat({name("ns.example"), name("hostmaster.example"), u32(1), u32(3600), u32(900),
                       u32(604800), u32(minimum)}));
}

// The cache of a test, and the replies it writes.
class cache : public testing::Test {
  protected:
    explicit cache(std::size_t entries = 16, std::uint32_t max_ttl = 86400,
                   bool serve_stale = false)
        : kept(entries, max_ttl, serve_stale), send(std::make_unique<send_buffer>()) {}

    // The key comes from the query, not from the reply. It is dereferenced unchecked, so `query`
    // must be one that cache_key::of can key.
    void keep(const bytes& query, const bytes& reply, clock_type::time_point at = T0) {
        kept.keep(*cache_key::of(message_view(query)), message_view(reply), at);
    }

    // The reply served to `query` at `at`, or none.
    std::optional<bytes> served(const bytes& query, clock_type::time_point at,
                                std::size_t limit = 65535) {
        const message_view view(query);
        if (!kept.serve(*cache_key::of(view), view, limit, at, *send)) {
            return std::nullopt;
        }
        // The bytes are taken out of `send` here, because the next call writes its reply into the
        // same buffer.
        return wire::written(*send);
    }

    answer_cache kept;
    std::unique_ptr<send_buffer> send;
};

// An age of 7.9 s counts as 7 whole seconds, so the TTLs 300 and 60 go out as 293 and 53. The
// entry was kept under lower-case letters and another ID, and neither may show in the reply.
TEST_F(cache, a_hit_carries_its_clients_id_and_letters_and_ttls_lowered_by_its_age) {
    keep(asked("www.example.org"), two_a("www.example.org", 300, 60));
    const auto hit = served(asked("WWW.Example.Org", OTHER_ID), T0 + std::chrono::milliseconds{7900});
    ASSERT_TRUE(hit);
    const bytes expected = patched(two_a("WWW.Example.Org", 293, 53), 0, u16(OTHER_ID));
    EXPECT_EQ(dump(*hit), dump(expected));
}

// The smaller TTL, 60, decides for the whole answer although the other record has 240 s left. The
// lookup at 60 s also has to drop the entry: otherwise the one at 1 s, asked after it, would hit
// again. That makes one hit and two misses.
TEST_F(cache, an_answer_is_gone_once_its_smallest_ttl_has_run_out) {
    keep(asked("a.example"), two_a("a.example", 300, 60));
    EXPECT_TRUE(served(asked("a.example"), T0 + seconds{59}));
    EXPECT_FALSE(served(asked("a.example"), T0 + seconds{60}));
    EXPECT_FALSE(served(asked("a.example"), T0 + seconds{1})) << "and stays gone";
    EXPECT_EQ(kept.hits(), 1U);
    EXPECT_EQ(kept.misses(), 2U);
}

TEST_F(cache, keeps_only_what_may_be_kept_and_negative_answers_for_their_soa) {
    struct keep_case {
        const char* name;
        bytes reply;
        // How long it is kept; none when it is not.
        std::optional<seconds> kept_for;
    };
    const bytes q = dns::question(name("n.example"));
    // In the flags, 0x8182 ends in response code 2, and 0x8380 has the TC bit, 0x0200, with
    // response code 0. Both replies carry an answer with a TTL of 300, so only the flags can be
    // what keeps them out.
    const std::vector<keep_case> cases = {
        {"NXDOMAIN, the SOA's minimum", message(ID, q, ANSWER_NXDOMAIN).authority(soa(900, 60)).encode(),
         seconds{60}},
        {"NOERROR without answers, the SOA's TTL", message(ID, q).authority(soa(30, 600)).encode(),
         seconds{30}},
        {"NXDOMAIN without SOA", message(ID, q, ANSWER_NXDOMAIN).encode(), std::nullopt},
        {"SERVFAIL", message(ID, q, 0x8182).answer(record(TO_QNAME, A, 300, ipv4(1, 2, 3, 4))).encode(),
         std::nullopt},
        {"TC set", message(ID, q, 0x8380).answer(record(TO_QNAME, A, 300, ipv4(1, 2, 3, 4))).encode(),
         std::nullopt},
        {"a TTL of 0", two_a("n.example", 300, 0), std::nullopt},
        // RFC 2181 8: a TTL with its top bit set counts as 0.
        {"a TTL past 2^31", two_a("n.example", 300, 0x80000000), std::nullopt},
        // The OPT record's TTL holds flags, not a TTL.
        {"OPT beside", message(ID, q).answer(record(TO_QNAME, A, 40, ipv4(1, 2, 3, 4))).additional(opt(1232)).encode(),
         seconds{40}},
    };
    for (const keep_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh cache for each case, so that a reply refused now cannot be hidden by one kept
        // for the same key before.
        answer_cache one(4, 86400, false);
        const bytes query = asked("n.example");
        const cache_key key = *cache_key::of(message_view(query));
        one.keep(key, message_view(c.reply), T0);
        const bool fresh = one.serve(key, message_view(query), 65535, T0, *send).has_value();
        EXPECT_EQ(fresh, c.kept_for.has_value());
        if (c.kept_for) {
            // The limit is checked from both sides: an answer kept for 60 s is served at 59 s and
            // no longer at 60 s.
            EXPECT_TRUE(one.serve(key, message_view(query), 65535, T0 + *c.kept_for - seconds{1}, *send));
            EXPECT_FALSE(one.serve(key, message_view(query), 65535, T0 + *c.kept_for, *send));
        }
    }
}

// Both TTLs, 86400 and 3600, are above the cap of 100, so each counts as 100 and reads 90 after 10
// s. The entry itself ends at 100 s, not at its smallest TTL of 3600.
TEST_F(cache, no_answer_is_served_longer_than_the_largest_ttl) {
    answer_cache capped(4, 100, false);
    const bytes query = asked("c.example");
    const cache_key key = *cache_key::of(message_view(query));
    capped.keep(key, message_view(two_a("c.example", 86400, 3600)), T0);
    ASSERT_TRUE(capped.serve(key, message_view(query), 65535, T0 + seconds{10}, *send));
    EXPECT_EQ(dump(wire::written(*send)), dump(two_a("c.example", 90, 90)));
    EXPECT_FALSE(capped.serve(key, message_view(query), 65535, T0 + seconds{100}, *send));
}

// Forty A records of 16 bytes make 640 bytes of answers, more than the 512 allowed. The short
// reply has the flags 0x8380, TC among them, and counts one question and no answers. Cutting it
// must leave the kept answer whole, which the second lookup shows.
TEST_F(cache, an_answer_too_long_for_the_client_goes_as_its_header_and_question_with_tc) {
    message big(ID, dns::question(name("big.example")));
    for (std::uint8_t i = 0; i < 40; ++i) {
        big.answer(record(TO_QNAME, A, 300, ipv4(10, 0, 0, i)));
    }
    const bytes reply = big.encode();
    ASSERT_GT(reply.size(), 512U);
    keep(asked("big.example"), reply);
    const auto udp = served(asked("Big.Example", OTHER_ID), T0, 512);
    ASSERT_TRUE(udp);
    EXPECT_EQ(dump(*udp), dump(cat({header(OTHER_ID, 0x8380, 1, 0), dns::question(name("Big.Example"))})));
    const auto tcp = served(asked("big.example"), T0, 65535);
    ASSERT_TRUE(tcp);
    EXPECT_EQ(tcp->size(), reply.size()) << "whole over TCP";
}

// After a, b and c are kept, a's hit makes the order b, c, a from oldest use to newest, and d then
// pushes out b. Without that hit a would go instead.
TEST(cache_lru, the_least_recently_used_goes_first) {
    answer_cache three(3, 86400, false);
    const auto send = std::make_unique<send_buffer>();
    const auto key = [](const bytes& q) { return *cache_key::of(message_view(q)); };
    for (const char* n : {"a.example", "b.example", "c.example"}) {
        three.keep(key(asked(n)), message_view(two_a(n, 300, 300)), T0);
    }
    // a is used again, so b is the least recently used when d comes.
    ASSERT_TRUE(three.serve(key(asked("a.example")), message_view(asked("a.example")), 65535, T0, *send));
    three.keep(key(asked("d.example")), message_view(two_a("d.example", 300, 300)), T0);
    EXPECT_EQ(three.size(), 3U);
    // These lookups change the order of use too, but nothing is kept after them, so none can push
    // an entry out.
    for (const auto& [n, there] : std::vector<std::pair<const char*, bool>>{
             {"a.example", true}, {"b.example", false}, {"c.example", true}, {"d.example", true}}) {
        EXPECT_EQ(three.serve(key(asked(n)), message_view(asked(n)), 65535, T0, *send).has_value(), there)
            << n;
    }
}

TEST_F(cache, a_hit_allocates_nothing) {
    const std::size_t at_start = test_support::allocations_so_far();
    keep(asked("www.example.org"), two_a("www.example.org", 300, 60));
    // Keeping allocates: a counter that saw nothing would prove nothing.
    ASSERT_GT(test_support::allocations_so_far(), at_start);
    // The query, its view and its key are built before the count starts, so that only serve() is
    // measured.
    const bytes query = asked("www.example.org", OTHER_ID);
    const message_view view(query);
    const cache_key key = *cache_key::of(view);
    const std::size_t before = test_support::allocations_so_far();
    // The outcome goes into a plain bool and the count is read before any assertion, so that what
    // the test framework allocates is not counted.
    const bool hit = kept.serve(key, view, 65535, T0 + seconds{1}, *send).has_value();
    const std::size_t made = test_support::allocations_so_far() - before;
    EXPECT_TRUE(hit);
    EXPECT_EQ(made, 0U);
}

class stale_cache : public cache {
  protected:
    stale_cache() : cache(16, 86400, true) {}
};

// The smallest TTL is 60, so the answer is fresh at 59 s, and serve_stale() leaves it to serve().
// The miss at 61 s must not drop the entry, unlike in a cache without stale answers. Both records
// then go out with 30, even the one whose own TTL of 300 has not run out. The last moment is 60 +
// 86400 s, itself included.
TEST_F(stale_cache, serves_an_expired_answer_up_to_a_day_past_its_ttl_with_ttl_30) {
    keep(asked("s.example"), two_a("s.example", 300, 60));
    const bytes query = asked("s.example", OTHER_ID);
    const message_view view(query);
    const cache_key key = *cache_key::of(view);
    EXPECT_FALSE(kept.serve_stale(key, view, 65535, T0 + seconds{59}, *send)) << "still fresh";
    EXPECT_FALSE(kept.serve(key, view, 65535, T0 + seconds{61}, *send)) << "expired for a hit";
    ASSERT_TRUE(kept.serve_stale(key, view, 65535, T0 + seconds{61}, *send));
    EXPECT_EQ(dump(wire::written(*send)),
              dump(patched(two_a("s.example", 30, 30), 0, u16(OTHER_ID))));
    EXPECT_TRUE(kept.serve_stale(key, view, 65535, T0 + seconds{60 + 86400}, *send));
    EXPECT_FALSE(kept.serve_stale(key, view, 65535, T0 + seconds{61 + 86400}, *send));
}

}  // namespace
