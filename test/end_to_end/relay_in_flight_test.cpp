// A relay built to keep many queries in flight: a slow answer holds no other
// client, each reply reaches its own client in whatever order the answers
// come, the limit holds new queries back without losing them, a lost
// datagram costs a resend, and a stop answers what is still in flight.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "dns_builder.hpp"
#include "relay_fixture.hpp"
#include "tcp_stream.hpp"

namespace {

using namespace dns;
using std::chrono::milliseconds;
using testing::HasSubstr;

// Only bounds the waits: the relay's own deadline is 2 s.
constexpr milliseconds SERVFAIL_WAIT{5000};
// Long enough for a query the relay would forward to reach the upstream.
constexpr milliseconds HELD_BACK{300};

bytes asked(std::uint16_t id) {
    return query(id, name("q" + std::to_string(id) + ".example"));
}

bytes answered(std::uint16_t id) {
    return message(id, question(name("q" + std::to_string(id) + ".example")))
        .answer(record(TO_QNAME, A, 300, ipv4(192, 0, 2, static_cast<std::uint8_t>(id))))
        .encode();
}

std::uint16_t id_of(const bytes& message) {
    return static_cast<std::uint16_t>(message.at(0) << 8 | message.at(1));
}

bool is_servfail(const bytes& reply, std::uint16_t id) {
    return reply.size() >= 12 && reply[0] == (id >> 8) && reply[1] == (id & 0xFF) &&
           (reply[2] & 0x80) != 0 && (reply[3] & 0x0F) == 2;
}

// The relay with 64 queries in flight, and as many clients as a test asks.
class relay_in_flight : public relay_test {
  protected:
    std::vector<std::string> command() const override { return {TAVRIN_IN_FLIGHT_RELAY_PATH}; }

    // A client of its own asks `id`, and the upstream has the query.
    datagram ask(udp_socket& from, std::uint16_t id) {
        from.send_to(asked(id), RELAY_V4);
        datagram forwarded = forwarded_query(id);
        EXPECT_EQ(dump(forwarded.data), dump(asked(id)));
        return forwarded;
    }

    // The query `id` as it reaches the upstream, past the resends of others
    // that a slow test gives time for.
    datagram forwarded_query(std::uint16_t id) {
        for (;;) {
            datagram forwarded = upstream->next_query();
            if (id_of(forwarded.data) == id) {
                return forwarded;
            }
        }
    }

    std::vector<udp_socket> clients(std::size_t count) {
        std::vector<udp_socket> made;
        for (std::size_t i = 0; i < count; ++i) {
            made.emplace_back(endpoint("127.0.0.1", 0));
        }
        return made;
    }
};

TEST_F(relay_in_flight, a_silent_upstream_holds_its_own_client_alone) {
    if (set_up_stopped()) {
        return;
    }
    auto two = clients(2);
    ask(two[0], 1);
    const datagram second = ask(two[1], 2);
    upstream->answer(second, answered(2));
    EXPECT_EQ(dump(two[1].receive().data), dump(answered(2)));
    EXPECT_FALSE(two[0].try_receive()) << "the first waits for its own answer";
    EXPECT_TRUE(is_servfail(two[0].receive(SERVFAIL_WAIT).data, 1)) << "at its deadline";
    const auto lines = log_until([](const std::vector<log_line>& l) {
        return std::any_of(l.begin(), l.end(), [](const log_line& x) {
            return x.message.find("SERVFAIL to") != std::string::npos;
        });
    });
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const log_line& x) {
        return x.message == "SERVFAIL to 127.0.0.1#" + std::to_string(two[0].local().port()) +
                                " over UDP: upstream exchange failed: no response from the "
                                "upstream within 2 seconds";
    }));
}

TEST_F(relay_in_flight, answers_in_reverse_order_reach_their_own_clients) {
    if (set_up_stopped()) {
        return;
    }
    auto three = clients(3);
    std::vector<datagram> forwarded;
    for (std::uint16_t id = 1; id <= 3; ++id) {
        forwarded.push_back(ask(three[id - 1], id));
    }
    // Never asked, and a second answer to one that was: neither changes anything.
    upstream->answer(forwarded[0], answered(9));
    for (std::uint16_t id = 3; id >= 1; --id) {
        upstream->answer(forwarded[id - 1], answered(id));
    }
    upstream->answer(forwarded[2], answered(3));
    for (std::uint16_t id = 1; id <= 3; ++id) {
        EXPECT_EQ(dump(three[id - 1].receive().data), dump(answered(id)));
        EXPECT_FALSE(three[id - 1].wait(HELD_BACK)) << "one reply each";
    }
}

TEST_F(relay_in_flight, a_lost_datagram_costs_a_resend_not_the_deadline) {
    if (set_up_stopped()) {
        return;
    }
    auto one = clients(1);
    // The first sends show the round trip; then one datagram of each query
    // in five is lost on the way.
    for (std::uint16_t id = 1; id <= 10; ++id) {
        const datagram first = ask(one[0], id);
        if (id % 5 == 0) {
            const datagram again = upstream->next_query();
            EXPECT_EQ(dump(again.data), dump(asked(id))) << "the same bytes, sent again";
            EXPECT_EQ(again.from.port(), first.from.port()) << "on the exchange's own socket";
            upstream->answer(again, answered(id));
        } else {
            upstream->answer(first, answered(id));
        }
        EXPECT_EQ(dump(one[0].receive().data), dump(answered(id)));
    }
}

TEST_F(relay_in_flight, sigterm_answers_every_query_in_flight_with_servfail) {
    if (set_up_stopped()) {
        return;
    }
    auto five = clients(5);
    for (std::uint16_t id = 1; id <= 5; ++id) {
        ask(five[id - 1], id);
    }
    relay->send_signal(SIGTERM);
    for (std::uint16_t id = 1; id <= 5; ++id) {
        EXPECT_TRUE(is_servfail(five[id - 1].receive().data, id));
    }
    EXPECT_EQ(relay->wait_exit(SERVFAIL_WAIT), 0);
    EXPECT_THAT(relay->out(), HasSubstr("SERVFAIL to 127.0.0.1#" +
                                        std::to_string(five[0].local().port()) +
                                        " over UDP: upstream exchange failed: the relay is stopping"));
}

// The relay with 4 queries in flight at most.
class relay_in_flight_limit : public relay_in_flight {
  protected:
    std::vector<std::string> command() const override { return {TAVRIN_IN_FLIGHT_4_RELAY_PATH}; }
};

TEST_F(relay_in_flight_limit, a_query_past_the_limit_waits_and_is_served_once_one_frees) {
    if (set_up_stopped()) {
        return;
    }
    auto six = clients(6);
    std::vector<datagram> forwarded;
    for (std::uint16_t id = 1; id <= 4; ++id) {
        forwarded.push_back(ask(six[id - 1], id));
    }
    six[4].send_to(asked(5), RELAY_V4);
    six[5].send_to(asked(6), RELAY_V4);
    // Resends of the four may come; neither of the others while they wait.
    while (const auto more = upstream->next_query_within(HELD_BACK)) {
        EXPECT_LE(id_of(more->data), 4) << "held back while 4 are in flight";
    }
    upstream->answer(forwarded[0], answered(1));
    forwarded.push_back(forwarded_query(5));
    for (std::size_t i = 1; i < forwarded.size(); ++i) {
        upstream->answer(forwarded[i], answered(id_of(forwarded[i].data)));
    }
    upstream->answer(forwarded_query(6), answered(6));
    for (std::uint16_t id = 1; id <= 6; ++id) {
        EXPECT_EQ(dump(six[id - 1].receive().data), dump(answered(id))) << "nothing lost";
    }
}

// Pipelined queries on one connection go upstream side by side, and each
// reply leaves as its answer comes (RFC 7766 7).
TEST_F(relay_in_flight, pipelined_tcp_queries_are_answered_as_their_answers_come) {
    if (set_up_stopped()) {
        return;
    }
    tcp_server_socket tcp_upstream(endpoint("127.0.0.1", 53));
    const tcp_stream asker(endpoint("127.0.0.1", 5555));
    asker.send(cat({framed(asked(1)), framed(asked(2)), framed(asked(3))}));
    std::vector<tcp_stream> relayed;
    for (int i = 0; i < 3; ++i) {
        relayed.push_back(tcp_upstream.accept());
    }
    std::vector<std::uint16_t> ids;
    for (const tcp_stream& r : relayed) {
        ids.push_back(id_of(r.receive_message()));
    }
    for (std::size_t i = relayed.size(); i-- > 0;) {
        relayed[i].send(framed(answered(ids[i])));
        EXPECT_EQ(dump(asker.receive_message()), dump(answered(ids[i])));
    }
}

// Started with fewer descriptors than its limits take, the relay lowers them
// and says so, and serves.
class relay_in_flight_descriptors : public relay_in_flight {
  protected:
    std::vector<std::string> command() const override {
        return {"/usr/bin/prlimit", "--nofile=40", "--", TAVRIN_IN_FLIGHT_RELAY_PATH};
    }
};

TEST_F(relay_in_flight_descriptors, a_descriptor_limit_below_the_limits_lowers_them) {
    if (set_up_stopped()) {
        return;
    }
    const std::string lowered =
        "The descriptor limit of 40 (RLIMIT_NOFILE) fits 12 queries in flight and 12 TCP "
        "connections, not 64 and 128: serving with fewer (raise it with LimitNOFILE= or ulimit -n)";
    EXPECT_NO_THROW(log_until([&](const std::vector<log_line>& lines) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const log_line& l) { return l.message == lowered; });
    }));
    auto one = clients(1);
    upstream->answer(ask(one[0], 7), answered(7));
    EXPECT_EQ(dump(one[0].receive().data), dump(answered(7)));
}

}  // namespace
