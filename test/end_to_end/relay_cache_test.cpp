// A relay built with an answer cache: a repeated question is answered from
// memory with its own client's ID and letters, TTLs lowered by the time kept;
// what does not fit a datagram goes with TC, whole over TCP; the DO bit keys
// apart; a silent upstream gets a stale answer in place of SERVFAIL; and the
// same question asked twice at once goes upstream once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "dns_builder.hpp"
#include "relay_fixture.hpp"
#include "tcp_stream.hpp"

namespace {

using namespace dns;
using std::chrono::milliseconds;
using testing::HasSubstr;

// Long enough for a query the relay would forward to reach the upstream.
constexpr milliseconds HELD_BACK{300};
// Past the one second that lowers a kept TTL by one.
constexpr milliseconds A_SECOND{1100};
constexpr milliseconds STALE_WAIT{5000};
const endpoint RELAY_TCP{"127.0.0.1", 5555};

bytes answer(std::uint16_t id, const std::string& qname, std::uint32_t ttl,
             std::uint16_t flags = ANSWER_OK) {
    return message(id, dns::question(name(qname)), flags)
        .answer(record(TO_QNAME, A, ttl, ipv4(192, 0, 2, 1)))
        .encode();
}

// RFC 6891 6.1.3: an OPT record with the DO bit set or clear.
bytes edns(bool dnssec_ok) {
    return cat({bytes{0}, u16(OPT), u16(1232), u32(dnssec_ok ? 0x8000 : 0), u16(0)});
}

bytes asked_with_edns(std::uint16_t id, const std::string& qname, bool dnssec_ok) {
    return cat({header(id, QUERY_RD, 1, 0, 0, 1), dns::question(name(qname)), edns(dnssec_ok)});
}

bool logged(const std::vector<log_line>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const log_line& l) { return l.message.rfind(prefix, 0) == 0; });
}

class relay_cache : public relay_test {
  protected:
    std::vector<std::string> command() const override { return {TAVRIN_CACHE_RELAY_PATH}; }
};

TEST_F(relay_cache, a_hit_carries_its_clients_id_and_letters_and_ttls_lowered_by_the_time_kept) {
    if (set_up_stopped()) {
        return;
    }
    EXPECT_EQ(dump(exchange(query(1, name("www.example.org")), answer(1, "www.example.org", 300))),
              dump(answer(1, "www.example.org", 300)));
    std::this_thread::sleep_for(A_SECOND);
    client->send_to(query(2, name("WWW.Example.ORG")), RELAY_V4);
    EXPECT_EQ(dump(reply()), dump(answer(2, "WWW.Example.ORG", 299)));
    EXPECT_FALSE(upstream->next_query_within(HELD_BACK)) << "answered without the upstream";
    EXPECT_TRUE(logged(log_until([](const auto& l) { return logged(l, "Answered from the cache"); }),
                       "Answered from the cache, kept 1 s ago"));
}

TEST_F(relay_cache, the_do_bit_keys_apart) {
    if (set_up_stopped()) {
        return;
    }
    const bytes with_do = asked_with_edns(3, "d.example", true);
    const bytes answered = cat({header(3, ANSWER_OK, 1, 1, 0, 1), dns::question(name("d.example")),
                                record(TO_QNAME, A, 300, ipv4(192, 0, 2, 3)), edns(true)});
    EXPECT_EQ(dump(exchange(with_do, answered)), dump(answered));
    const bytes without_do = asked_with_edns(4, "d.example", false);
    const bytes answered_plain = patched(answered, 0, u16(4));
    EXPECT_EQ(dump(exchange(without_do, answered_plain)), dump(answered_plain))
        << "asked upstream again";
}

TEST_F(relay_cache, an_answer_too_long_for_a_datagram_goes_with_tc_and_whole_over_tcp) {
    if (set_up_stopped()) {
        return;
    }
    message big(5, dns::question(name("big.example")));
    for (std::uint8_t i = 0; i < 40; ++i) {
        big.answer(record(TO_QNAME, A, 300, ipv4(10, 0, 0, i)));
    }
    const bytes long_answer = big.encode();
    // Asked over TCP first, where the upstream sends it whole.
    tcp_server_socket tcp_upstream(endpoint("127.0.0.1", 53));
    {
        const tcp_stream asker(RELAY_TCP);
        asker.send(framed(query(5, name("big.example"))));
        const tcp_stream relayed = tcp_upstream.accept();
        relayed.receive_message();
        relayed.send(framed(long_answer));
        EXPECT_EQ(asker.receive_message().size(), long_answer.size());
    }
    client->send_to(query(6, name("big.example")), RELAY_V4);
    EXPECT_EQ(dump(reply()), dump(cat({header(6, 0x8380, 1, 0), dns::question(name("big.example"))})));
    const tcp_stream again(RELAY_TCP);
    again.send(framed(query(7, name("big.example"))));
    EXPECT_EQ(dump(again.receive_message()), dump(patched(long_answer, 0, u16(7))));
}

TEST_F(relay_cache, a_silent_upstream_gets_a_stale_answer_in_place_of_servfail) {
    if (set_up_stopped()) {
        return;
    }
    exchange(query(8, name("s.example")), answer(8, "s.example", 1));
    std::this_thread::sleep_for(A_SECOND);
    client->send_to(query(9, name("s.example")), RELAY_V4);
    upstream->next_query();  // asked again, as the answer has expired; never answered
    EXPECT_EQ(dump(client->receive(STALE_WAIT).data), dump(answer(9, "s.example", 30)));
    EXPECT_TRUE(logged(log_until([](const auto& l) { return logged(l, "Stale answer"); }),
                       "Stale answer to " + client_name() + ", kept 3 s ago, in place of "
                       "SERVFAIL: upstream exchange failed: no response from the upstream "
                       "within 2 seconds"));
}

TEST_F(relay_cache, the_same_question_asked_twice_at_once_goes_upstream_once) {
    if (set_up_stopped()) {
        return;
    }
    const udp_socket other(endpoint("127.0.0.1", 0));
    client->send_to(query(10, name("twice.example")), RELAY_V4);
    const datagram asked = upstream->next_query();
    other.send_to(query(11, name("Twice.Example")), RELAY_V4);
    // The first's resend may come; the second's query never.
    while (const auto more = upstream->next_query_within(HELD_BACK)) {
        EXPECT_EQ(dump(more->data), dump(asked.data)) << "the second waits for the first's answer";
    }
    upstream->answer(asked, answer(10, "twice.example", 300));
    EXPECT_EQ(dump(reply()), dump(answer(10, "twice.example", 300)));
    EXPECT_EQ(dump(other.receive().data), dump(answer(11, "Twice.Example", 300)));
}

// Built as it is by default, without a cache: the upstream every time.
TEST_F(relay_test, the_default_build_asks_the_upstream_every_time) {
    for (std::uint16_t id = 12; id < 15; ++id) {
        EXPECT_EQ(dump(exchange(query(id, name("every.example")), answer(id, "every.example", 300))),
                  dump(answer(id, "every.example", 300)));
    }
}

}  // namespace
