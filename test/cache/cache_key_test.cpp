// What a kept answer is kept for: a question and what changes its answer.
#include "cache_key.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "dns_builder.hpp"
#include "message_view.hpp"

namespace {

using namespace dns;

constexpr std::uint16_t ID = 0x0101;

// `arcount` goes into the header as given and is not counted from `additional`, so a caller that
// adds a record must pass both.
bytes asked(const std::string& qname, std::uint16_t flags = QUERY_RD, std::uint16_t qtype = A,
            const bytes& additional = {}, std::uint16_t arcount = 0) {
    return cat({header(ID, flags, 1, 0, 0, arcount), dns::question(name(qname), qtype),
                additional});
}

// RFC 6891 6.1.3: the DO bit, the top one of the extended flags in the TTL.
bytes opt_with_do(std::uint16_t udp_size) {
    // The zero byte is the root name as owner, and the UDP size sits in the field where other
    // records have their class.
    return cat({bytes{0}, u16(OPT), u16(udp_size), u32(0x00008000), u16(0)});
}

std::optional<cache_key> key_of(const bytes& query) {
    return cache_key::of(message_view(query));
}

TEST(cache_key, keys_apart_whatever_changes_the_answer_and_nothing_else) {
    // The reference is an A query with RD set and no EDNS; each case below differs from it in one
    // respect, except the first, which changes only what a key must leave out.
    const cache_key plain = *key_of(asked("www.example.org"));
    struct key_case {
        const char* name;
        bytes query;
        bool same;
    };
    // The flags 0x0000 drop RD, and 0x0110 keeps RD and adds CD.
    const std::vector<key_case> cases = {
        {"another ID, letters in another case", patched(asked("WWW.Example.ORG"), 0, u16(0x7777)),
         true},
        {"another name", asked("ww.example.org"), false},
        {"another type", asked("www.example.org", QUERY_RD, AAAA), false},
        {"RD clear", asked("www.example.org", 0x0000), false},
        {"CD set", asked("www.example.org", 0x0110), false},
        {"with EDNS", asked("www.example.org", QUERY_RD, A, opt(1232), 1), false},
        {"with EDNS and DO", asked("www.example.org", QUERY_RD, A, opt_with_do(1232), 1), false},
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<cache_key> key = key_of(c.query);
        ASSERT_TRUE(key);
        EXPECT_EQ(*key == plain, c.same);
    }
    // Two queries with EDNS are compared here, since a difference from `plain` could come from
    // EDNS alone and would not show that DO counts too.
    const cache_key edns = *key_of(asked("www.example.org", QUERY_RD, A, opt(1232), 1));
    EXPECT_FALSE(edns == *key_of(asked("www.example.org", QUERY_RD, A, opt_with_do(1232), 1)));
    EXPECT_TRUE(edns == *key_of(asked("www.example.org", QUERY_RD, A, opt(4096), 1)))
        << "the UDP size changes what fits, not the answer";
}

// Without EDNS the limit is 512. An advertised 1232 is taken as it is, while 100 is raised to 512,
// so a client cannot ask for less than the default.
TEST(cache_key, says_how_much_a_udp_reply_may_hold) {
    EXPECT_EQ(key_of(asked("a.example"))->udp_limit(), 512U);
    EXPECT_EQ(key_of(asked("a.example", QUERY_RD, A, opt(1232), 1))->udp_limit(), 1232U);
    EXPECT_EQ(key_of(asked("a.example", QUERY_RD, A, opt(100), 1))->udp_limit(), 512U);
}

// No key means an empty optional rather than a failure. In 0x0900 the opcode bits hold 1 beside
// RD. The cut OPT has its root name and type, 0x29, but ends before its class, although the header
// announces one additional record.
TEST(cache_key, has_none_for_what_it_cannot_key) {
    const std::vector<bytes> unkeyed = {
        asked("a.example", 0x0900),                                // opcode IQUERY
        cat({header(ID, QUERY_RD, 2, 0), dns::question(name("a.example")),
             dns::question(name("b.example"))}),                   // two questions
        asked("a.example", QUERY_RD, A, {0x00, 0x00, 0x29}, 1),    // OPT cut short
        header(ID, QUERY_RD, 0, 0),                                // no question
    };
    for (const bytes& query : unkeyed) {
        EXPECT_FALSE(key_of(query)) << dump(query);
    }
}

}  // namespace
