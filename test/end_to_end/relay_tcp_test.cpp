// DNS over TCP on the relay's own port: queries go upstream over TCP, each on
// a fresh connection, and no client on a connection holds the others.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "dns_builder.hpp"
#include "listening_port.hpp"
#include "private_network.hpp"
#include "relay_fixture.hpp"
#include "tcp_stream.hpp"

namespace {

using namespace dns;
using std::chrono::milliseconds;

constexpr std::uint16_t ID = 0x3c3c;
// The relay closes a connection within 10 s of idleness or 2 s of a stalled
// message; these only bound the tests.
constexpr milliseconds CLOSE_WAIT{15000};
constexpr milliseconds SERVFAIL_WAIT{10000};
// The connections the relay keeps open at once.
constexpr std::size_t MOST_OPEN = 128;

const endpoint RELAY_TCP_V4{"127.0.0.1", 5555};
const bytes WWW = name("www.example.com");
const bytes WWW_QUERY = query(ID, WWW);
const bytes WWW_ANSWER =
    message(ID, question(WWW)).answer(record(TO_QNAME, A, 300, ipv4(192, 0, 2, 1))).encode();

bytes answer_for(std::uint16_t id, const std::string& qname, const bytes& address) {
    return message(id, question(name(qname))).answer(record(TO_QNAME, A, 300, address)).encode();
}

std::string tcp_name(const tcp_stream& client) {
    return client.local().address() + "#" + std::to_string(client.local().port()) + " over TCP";
}

bool holds(const std::vector<log_line>& lines, const log_line& wanted) {
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// The relay with a UDP client and upstream (relay_test) and an upstream
// taking TCP connections on 127.0.0.1 port 53.
class relay_tcp : public relay_test {
  protected:
    void SetUp() override {
        relay_test::SetUp();
        if (set_up_stopped()) {
            return;
        }
        tcp_upstream.emplace(endpoint("127.0.0.1", 53));
    }

    // Takes the relay's next connection upstream, checks that it carries
    // `query` and answers it with the bytes `written`.
    void answer_upstream(const bytes& query, const bytes& written) {
        const tcp_stream relayed = tcp_upstream->accept();
        EXPECT_EQ(dump(relayed.receive_message()), dump(query)) << "byte for byte upstream";
        relayed.send(written);
    }

    // One query over `asker`, answered upstream with `response`; the reply.
    bytes tcp_exchange(const tcp_stream& asker, const bytes& query, const bytes& response) {
        asker.send(framed(query));
        answer_upstream(query, framed(response));
        return asker.receive_message();
    }

    // A UDP query while a TCP client does what it does: it must not wait.
    void udp_served(std::uint16_t id) {
        const bytes asked = query(id, name("udp.example"));
        const bytes answer = answer_for(id, "udp.example", ipv4(192, 0, 2, 7));
        EXPECT_EQ(dump(exchange(asked, answer)), dump(answer));
    }

    std::optional<tcp_server_socket> tcp_upstream;
};

TEST_F(relay_tcp, query_goes_upstream_over_tcp_and_its_reply_comes_back_behind_its_length) {
    const bytes blocked = query(ID + 1, name("ads.test"));
    struct served {
        const char* name;
        const char* address;
        bytes query;
        bytes response;
        bytes reply;
    };
    const std::vector<served> cases{
        {"ordinary_name", "127.0.0.1", WWW_QUERY, WWW_ANSWER, WWW_ANSWER},
        {"disallowed_name", "127.0.0.1", blocked,
         answer_for(ID + 1, "ads.test", ipv4(192, 0, 2, 66)),
         answer_for(ID + 1, "ads.test", ipv4(127, 1, 2, 3))},
        {"over_ipv6", "::1", WWW_QUERY, WWW_ANSWER, WWW_ANSWER},
    };
    for (const served& c : cases) {
        SCOPED_TRACE(c.name);
        const tcp_stream asker(endpoint(c.address, 5555));
        EXPECT_EQ(dump(tcp_exchange(asker, c.query, c.response)), dump(c.reply));
    }
}

TEST_F(relay_tcp, pipelined_queries_are_answered_in_the_order_they_came) {
    const tcp_stream asker(RELAY_TCP_V4);
    std::vector<bytes> queries;
    bytes stream;
    for (std::uint16_t i = 0; i < 3; ++i) {
        queries.push_back(query(ID + i, name("q" + std::to_string(i) + ".example")));
        stream = cat({stream, framed(queries.back())});
    }
    asker.send(stream);
    for (std::uint16_t i = 0; i < 3; ++i) {
        answer_upstream(queries[i],
                        framed(answer_for(ID + i, "q" + std::to_string(i) + ".example",
                                          ipv4(192, 0, 2, static_cast<unsigned char>(i)))));
    }
    for (std::uint16_t i = 0; i < 3; ++i) {
        EXPECT_EQ(dump(asker.receive_message()),
                  dump(answer_for(ID + i, "q" + std::to_string(i) + ".example",
                                  ipv4(192, 0, 2, static_cast<unsigned char>(i)))));
    }
}

TEST_F(relay_tcp, client_that_ends_its_side_after_its_queries_gets_every_reply_then_the_end) {
    const tcp_stream asker(RELAY_TCP_V4);
    const bytes second = query(ID + 1, WWW);
    const bytes second_answer = patched(WWW_ANSWER, 0, u16(ID + 1));
    asker.send(cat({framed(WWW_QUERY), framed(second)}));
    asker.shut_down_sending();
    answer_upstream(WWW_QUERY, framed(WWW_ANSWER));
    answer_upstream(second, framed(second_answer));
    EXPECT_EQ(dump(asker.receive_message()), dump(WWW_ANSWER));
    EXPECT_EQ(dump(asker.receive_message()), dump(second_answer));
    EXPECT_TRUE(asker.closed_within(CLOSE_WAIT));
}

struct refused_case {
    const char* name;
    bytes sent;
    std::size_t size;  // as the WARN line counts it
    const char* why;
    bool query_first = false;  // a query to answer comes before it
};

void PrintTo(const refused_case& c, std::ostream* out) {
    *out << c.name;
}

std::vector<refused_case> refused_cases() {
    const bytes qr_set = patched(WWW_QUERY, 2, u16(0x8100));
    // The name's label runs past the message: QDCOUNT 1, its bytes cut.
    const bytes question_cut = truncated(WWW_QUERY, 20);
    const bytes question_pointer = cat({header(ID, QUERY_RD, 1, 0), question(pointer(QNAME_AT))});
    return {
        {"length_0", u16(0), 0, "too short for a DNS header"},
        // Closed as soon as the length says so: the bytes need not come.
        {"length_11", u16(11), 11, "too short for a DNS header"},
        {"length_11_and_its_bytes", framed(truncated(WWW_QUERY, 11)), 11,
         "too short for a DNS header"},
        {"qr_set", framed(qr_set), qr_set.size(), "QR is set, so it is a response"},
        {"question_cut", framed(question_cut), question_cut.size(), "its question cannot be read"},
        {"question_name_a_pointer", framed(question_pointer), question_pointer.size(),
         "its question cannot be read"},
        // Behind a query that is served, the bad one still closes it.
        {"behind_a_good_query", cat({framed(WWW_QUERY), u16(3)}), 3, "too short for a DNS header",
         true},
    };
}

class relay_tcp_refused : public relay_tcp, public testing::WithParamInterface<refused_case> {};

TEST_P(relay_tcp_refused, message_that_is_no_query_closes_its_connection_with_a_warning) {
    const refused_case& c = GetParam();
    const tcp_stream asker(RELAY_TCP_V4);
    asker.send(c.sent);
    if (c.query_first) {
        answer_upstream(WWW_QUERY, framed(WWW_ANSWER));
        EXPECT_EQ(dump(asker.receive_message()), dump(WWW_ANSWER));
    }
    EXPECT_TRUE(asker.closed_within(CLOSE_WAIT)) << "at once, not at a deadline";
    const log_line warned{"WARN", "Ignoring " + std::to_string(c.size) + " bytes from " +
                                      tcp_name(asker) + ": " + c.why};
    EXPECT_TRUE(holds(log_until([&](const auto& lines) { return holds(lines, warned); }), warned));
    // Nothing went upstream for it: the next query is the first there.
    udp_served(ID + 9);
    EXPECT_FALSE(tcp_upstream->wait(milliseconds{0}));
}

INSTANTIATE_TEST_SUITE_P(messages, relay_tcp_refused, testing::ValuesIn(refused_cases()),
                         [](const auto& row) { return std::string(row.param.name); });

struct stall_case {
    const char* name;
    bytes sent;
};

void PrintTo(const stall_case& c, std::ostream* out) {
    *out << c.name;
}

class relay_tcp_stall : public relay_tcp, public testing::WithParamInterface<stall_case> {};

TEST_P(relay_tcp_stall, stalled_connection_costs_udp_clients_nothing_and_is_closed) {
    const tcp_stream stalled(RELAY_TCP_V4);
    stalled.send(GetParam().sent);
    for (std::uint16_t id = ID; id < ID + 3; ++id) {
        udp_served(id);
    }
    const tcp_stream other(RELAY_TCP_V4);
    EXPECT_EQ(dump(tcp_exchange(other, WWW_QUERY, WWW_ANSWER)), dump(WWW_ANSWER));
    EXPECT_TRUE(stalled.closed_within(CLOSE_WAIT));
}

INSTANTIATE_TEST_SUITE_P(
    connections, relay_tcp_stall,
    testing::Values(stall_case{"sends_nothing", {}}, stall_case{"half_a_length", {0x00}},
                    stall_case{"length_and_half_the_query",
                               truncated(framed(WWW_QUERY), WWW_QUERY.size() / 2)}),
    [](const auto& row) { return std::string(row.param.name); });

// 60 KB of TXT records: more than a small receive window and the relay's
// socket take at once.
bytes long_answer() {
    message m(ID, question(WWW));
    for (int i = 0; i < 240; ++i) {
        m.answer(record(TO_QNAME, TXT, 300, cat({bytes{250}, bytes(250, 'a' + i % 26)})));
    }
    return m.encode();
}

TEST_F(relay_tcp, reply_a_slow_client_does_not_take_waits_on_its_connection_alone) {
    // Buffers of an Ethernet-sized MTU: the relay's socket cannot take the
    // reply whole while the client reads nothing.
    ASSERT_EQ(set_loopback_mtu(1500), std::nullopt);
    const tcp_stream slow(RELAY_TCP_V4, 2048);
    const bytes response = long_answer();
    slow.send(framed(WWW_QUERY));
    answer_upstream(WWW_QUERY, framed(response));
    for (std::uint16_t id = ID + 1; id < ID + 4; ++id) {
        udp_served(id);
    }
    EXPECT_EQ(dump(slow.receive_message()), dump(response));
}

TEST_F(relay_tcp, new_connection_past_the_limit_closes_the_oldest_idle_one) {
    std::vector<std::unique_ptr<tcp_stream>> held;
    for (std::size_t i = 0; i < MOST_OPEN; ++i) {
        held.push_back(std::make_unique<tcp_stream>(RELAY_TCP_V4));
    }
    // Accepted in the order they came: the last one's answer means the relay
    // holds them all.
    EXPECT_EQ(dump(tcp_exchange(*held.back(), WWW_QUERY, WWW_ANSWER)), dump(WWW_ANSWER));

    const tcp_stream newest(RELAY_TCP_V4);
    EXPECT_EQ(dump(tcp_exchange(newest, WWW_QUERY, WWW_ANSWER)), dump(WWW_ANSWER));
    EXPECT_TRUE(held.front()->closed_within(CLOSE_WAIT));
    EXPECT_EQ(dump(tcp_exchange(*held[1], WWW_QUERY, WWW_ANSWER)), dump(WWW_ANSWER))
        << "one connection went for the newest, no more";
}

TEST_F(relay_tcp, flood_of_one_byte_connections_closes_its_own_not_the_clients_that_talk) {
    // A client that keeps its connection, its first query answered before the flood.
    const tcp_stream talker(RELAY_TCP_V4);
    EXPECT_EQ(dump(tcp_exchange(talker, WWW_QUERY, WWW_ANSWER)), dump(WWW_ANSWER));
    // Connections that send one byte and then nothing; with the talker they take every place.
    std::deque<tcp_stream> flood;
    const auto flood_one = [&flood] { flood.emplace_back(RELAY_TCP_V4).send({0x00}); };
    for (std::size_t i = 1; i < MOST_OPEN; ++i) {
        flood_one();
    }
    constexpr std::size_t FLOODED_EACH_ROUND = 3;
    std::vector<std::unique_ptr<tcp_stream>> askers;
    for (std::uint16_t round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        // A client with a fresh connection for its query, as dig +tcp asks,
        // and the flood going on before its query comes; each newcomer takes
        // the place of the flood's oldest.
        askers.push_back(std::make_unique<tcp_stream>(RELAY_TCP_V4));
        for (std::size_t i = 0; i < FLOODED_EACH_ROUND; ++i) {
            flood_one();
        }
        const std::size_t closed = round * (FLOODED_EACH_ROUND + 1);
        EXPECT_TRUE(flood[closed - 1].closed_within(CLOSE_WAIT));
        const std::uint16_t id = ID + round;
        const bytes asked = patched(WWW_QUERY, 0, u16(id));
        const bytes answer = patched(WWW_ANSWER, 0, u16(id));
        EXPECT_EQ(dump(tcp_exchange(*askers.back(), asked, answer)), dump(answer));
        EXPECT_EQ(dump(tcp_exchange(talker, asked, answer)), dump(answer));
    }
}

// With 64 descriptors the default build keeps 47 connections, not 128: with
// more held than the descriptors would take, a UDP client and a TCP newcomer
// are still answered, never SERVFAIL for want of a socket.
class relay_tcp_few_descriptors : public relay_tcp {
  protected:
    std::vector<std::string> command() const override {
        std::vector<std::string> limited{"/usr/bin/prlimit", "--nofile=64", "--"};
        limited.insert(limited.end(), RELAY_COMMAND.begin(), RELAY_COMMAND.end());
        return limited;
    }
};

TEST_F(relay_tcp_few_descriptors, every_connection_held_takes_no_socket_a_query_needs) {
    constexpr std::size_t HELD = 60;
    std::vector<std::unique_ptr<tcp_stream>> held;
    for (std::size_t i = 0; i < HELD; ++i) {
        held.push_back(std::make_unique<tcp_stream>(RELAY_TCP_V4));
    }
    EXPECT_EQ(dump(tcp_exchange(*held.back(), WWW_QUERY, WWW_ANSWER)), dump(WWW_ANSWER));
    for (std::uint16_t id = 1; id <= 3; ++id) {
        udp_served(id);
        const tcp_stream newcomer(RELAY_TCP_V4);
        const bytes asked = patched(WWW_QUERY, 0, u16(id));
        const bytes answer = patched(WWW_ANSWER, 0, u16(id));
        EXPECT_EQ(dump(tcp_exchange(newcomer, asked, answer)), dump(answer));
    }
    // Read until every query's end shows: its name, or a SERVFAIL in its place.
    const auto lines = log_until([](const std::vector<log_line>& read) {
        return std::count_if(read.begin(), read.end(), [](const log_line& l) {
                   return l.message.starts_with("DOMAIN: ") ||
                          l.message.starts_with("SERVFAIL");
               }) >= 1 + 2 * 3;
    });
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const log_line& l) {
        return l.message.find("SERVFAIL") != std::string::npos;
    }));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const log_line& l) {
        return l.message.find("fits 1 queries in flight and 47 TCP connections") !=
               std::string::npos;
    }));
}

struct cut_case {
    const char* name;
    bytes written;
    bool closes;
};

void PrintTo(const cut_case& c, std::ostream* out) {
    *out << c.name;
}

class relay_tcp_cut : public relay_tcp, public testing::WithParamInterface<cut_case> {};

TEST_P(relay_tcp_cut, upstream_response_cut_short_or_overlong_gets_servfail) {
    const cut_case& c = GetParam();
    const tcp_stream asker(RELAY_TCP_V4);
    asker.send(framed(WWW_QUERY));
    {
        const tcp_stream relayed = tcp_upstream->accept();
        EXPECT_EQ(dump(relayed.receive_message()), dump(WWW_QUERY));
        relayed.send(c.written);
        if (!c.closes) {
            EXPECT_EQ(dump(asker.receive_message(SERVFAIL_WAIT)),
                      dump(cat({header(ID, 0x8102, 1, 0), question(WWW)})));
        }
    }
    if (c.closes) {
        EXPECT_EQ(dump(asker.receive_message(SERVFAIL_WAIT)),
                  dump(cat({header(ID, 0x8102, 1, 0), question(WWW)})));
    }
    const auto warned = [&](const std::vector<log_line>& lines) {
        return std::any_of(lines.begin(), lines.end(), [&](const log_line& l) {
            return l.level == "WARN" &&
                   l.message.rfind(
                       "SERVFAIL to " + tcp_name(asker) + ": upstream exchange failed: ", 0) == 0;
        });
    };
    EXPECT_TRUE(warned(log_until(warned)));
    EXPECT_EQ(dump(tcp_exchange(asker, WWW_QUERY, WWW_ANSWER)), dump(WWW_ANSWER))
        << "the client's connection serves on";
}

INSTANTIATE_TEST_SUITE_P(
    responses, relay_tcp_cut,
    testing::Values(cut_case{"cut_inside_the_message", truncated(framed(WWW_ANSWER), 20), true},
                    cut_case{"cut_inside_the_length", {0x00}, true},
                    cut_case{"byte_behind_it", cat({framed(WWW_ANSWER), bytes{0x00}}), false}),
    [](const auto& row) { return std::string(row.param.name); });

using relay_tcp_builds = private_network_test;

TEST_F(relay_tcp_builds, build_without_tcp_refuses_connections_and_serves_udp) {
    if (set_up_stopped()) {
        return;
    }
    child_process relay({TAVRIN_UDP_ONLY_RELAY_PATH});
    wait_until_bound(5555, relay);
    try {
        const tcp_stream refused(RELAY_TCP_V4);
        ADD_FAILURE() << "a connection was taken";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::connection_refused);
    }
    const fake_upstream upstream;
    const udp_socket udp_client(endpoint("127.0.0.1", 0));
    udp_client.send_to(WWW_QUERY, RELAY_V4);
    upstream.answer(upstream.next_query(), WWW_ANSWER);
    EXPECT_EQ(dump(udp_client.receive().data), dump(WWW_ANSWER));
    relay.read_until([&] { return !parse_log(relay.out()).empty(); }, milliseconds{5000});
    EXPECT_THAT(parse_log(relay.out()).front().message,
                testing::StartsWith("Serving [::]:5555 over UDP; "));
}

TEST_F(relay_tcp_builds, port_taken_over_tcp_ends_the_relay_with_status_1) {
    if (set_up_stopped()) {
        return;
    }
    const tcp_server_socket squatter(endpoint("::", 5555));
    child_process relay(RELAY_COMMAND);
    EXPECT_EQ(relay.wait_exit(milliseconds{10000}), std::optional<int>(1));
    EXPECT_THAT(relay.err(), testing::HasSubstr(std::string("bind [::]:5555 over TCP: ") +
                                                std::strerror(EADDRINUSE)));
}

}  // namespace
