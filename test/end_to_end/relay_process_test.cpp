// The relay as a process: how it ends, and what it survives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "dns_builder.hpp"
#include "relay_fixture.hpp"

namespace {

using namespace dns;

// Each test runs the relay as a child process and judges it from outside, by exit status, standard
// output, standard error and the replies that reach a client. Tests of a failing start use the
// bare private network and take the port before they launch their own relay. The others use a
// fixture whose relay, upstream and client are already running, and pass queries through all
// three. Reading the log after the exit shows what was flushed, so those tests wait for the end
// before they parse it.
constexpr std::uint16_t ID = 0x7c7c;
const bytes WWW = name("www.example.com");
constexpr std::chrono::milliseconds EXIT_WAIT{10000};

// The ID must be that of the query under test. Tests expect these same bytes back at the client,
// since the relay leaves an answer for this name unchanged.
bytes answer_for(std::uint16_t id) {
    return message(id, question(WWW)).answer(record(TO_QNAME, A, 300, ipv4(192, 0, 2, 1))).encode();
}

using integration_process = private_network_test;

TEST_F(integration_process, port_taken_at_start_ends_the_relay_with_status_1) {
    // Bound before the relay starts and held until the test ends, so the relay's own bind is sure
    // to collide.
    const udp_socket squatter(endpoint("::", 5555));
    child_process relay(RELAY_COMMAND);

    EXPECT_EQ(relay.wait_exit(EXIT_WAIT), std::optional<int>(1));
    // Compared whole: a line saying that the relay serves, written before the bind succeeded,
    // would fail here.
    EXPECT_EQ(relay.out(), "Hello, World!\n") << "and no log line";
    EXPECT_THAT(relay.err(), testing::HasSubstr(std::strerror(EADDRINUSE)));
}

TEST_F(integration_process, zone_naming_no_interface_ends_the_relay_with_status_1_saying_so) {
    child_process relay({TAVRIN_ABSENT_ZONE_RELAY_PATH});

    EXPECT_EQ(relay.wait_exit(EXIT_WAIT), std::optional<int>(1));
    EXPECT_EQ(relay.err(),
              "The listening address fe80::1 is link-local, and its zone names no network "
              "interface here\n");
}

TEST_F(integration_process, port_53_taken_names_its_holder_and_says_what_to_do) {
    // Where port 53 is taken, it is most often by systemd-resolved's stub.
    const udp_socket squatter(endpoint("127.0.0.1", 53));
    child_process relay({TAVRIN_SELF_UPSTREAM_RELAY_PATH});

    EXPECT_EQ(relay.wait_exit(EXIT_WAIT), std::optional<int>(1));
    std::string test_name;
    // The holder is this test process itself. The kernel cuts the name in comm to 15 characters,
    // so a longer program name taken from elsewhere would not match the relay's message.
    std::getline(std::ifstream("/proc/self/comm"), test_name);
    EXPECT_THAT(relay.err(), testing::HasSubstr("bind 127.0.0.1:53 over UDP: " +
                                                std::string(std::strerror(EADDRINUSE)) +
                                                ". The port is held by users:((\"" + test_name +
                                                "\",pid=" + std::to_string(::getpid()) + ",fd="));
    EXPECT_THAT(relay.err(), testing::HasSubstr("set DNSStubListener=no in resolved.conf"));
    const std::string& err = relay.err();
    // First and last occurrence coincide when the text stands there once. They would also coincide
    // if it were absent, which the check for the bind message above rules out.
    EXPECT_EQ(err.find(std::strerror(EADDRINUSE)), err.rfind(std::strerror(EADDRINUSE)))
        << "the errno text once: " << err;
}

using integration_service = relay_test;

TEST_F(integration_service, reply_to_a_vanished_client_is_dropped_and_the_next_query_served) {
    std::uint16_t id = ID;
    for (const char* address : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(address);
        // Declared outside the block because the forwarded query is needed after the client's
        // socket has closed.
        std::optional<datagram> forwarded;
        {
            const udp_socket vanishing(endpoint(address, 0));
            vanishing.send_to(query(id, WWW), endpoint(address, 5555));
            forwarded = upstream->next_query();
        }  // closed before the reply comes
        // Sent only now, so the relay's reply goes to a port nobody holds. The exchange that
        // follows shows that the failed delivery did not disturb the relay's socket.
        upstream->answer(*forwarded, answer_for(id));

        // A new ID for each query, 0x7c7c to 0x7c7f over the two rounds, keeps a late reply from
        // passing for the next one.
        ++id;
        EXPECT_EQ(dump(exchange(query(id, WWW), answer_for(id))), dump(answer_for(id)));
        ++id;
    }
}

std::string burst_name(std::uint16_t id) {
    return "q" + std::to_string(id) + ".example";
}

// The upstream's answer to a query of the burst, named after its ID.
bytes burst_answer(const bytes& query) {
    // The ID is the first two bytes, high byte first: 0x7c and 0x7d give 0x7c7d, or 31869, and so
    // the name q31869.example.
    const auto id = static_cast<std::uint16_t>(query[0] << 8 | query[1]);
    return message(id, question(name(burst_name(id))))
        .answer(record(TO_QNAME, A, 300, ipv4(192, 0, 2, 1)))
        .encode();
}

std::size_t count_lines(const std::vector<log_line>& lines, const std::string& prefix) {
    // Searching backwards from position 0 can match only at the start, so this counts the lines
    // that begin with the prefix.
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(),
                      [&](const log_line& line) { return line.message.rfind(prefix, 0) == 0; }));
}

TEST_F(integration_service, sigterm_in_a_burst_ends_with_status_0_and_every_served_query_logged) {
    constexpr std::uint16_t BURST = 60;
    constexpr std::uint16_t ANSWERED_BEFORE_STOP = 30;
    for (std::uint16_t i = 0; i < BURST; ++i) {
        client->send_to(query(ID + i, name(burst_name(ID + i))), RELAY_V4);
    }
    // Lines stay buffered while datagrams wait, so many are unwritten now.
    for (std::uint16_t i = 0; i < ANSWERED_BEFORE_STOP; ++i) {
        // The answer is built from the query that arrived, so the test relies on no order of
        // forwarding.
        const datagram forwarded = upstream->next_query();
        upstream->answer(forwarded, burst_answer(forwarded.data));
    }
    relay->send_signal(SIGTERM);

    // A query forwarded before the signal came is served, with SERVFAIL once
    // the relay has given up on the upstream; the rest stay unserved.
    EXPECT_EQ(relay->wait_exit(EXIT_WAIT), std::optional<int>(0));
    std::vector<bytes> replies;
    // How many queries the relay took before the signal varies from run to run, so replies are
    // read until 60 have come or none arrives for 200 ms.
    while (replies.size() < BURST) {
        try {
            replies.push_back(client->receive(std::chrono::milliseconds{200}).data);
        } catch (const std::runtime_error&) {
            break;
        }
    }
    // Fatal on failure, because the loop below indexes the first 30 replies.
    ASSERT_GE(replies.size(), ANSWERED_BEFORE_STOP);
    EXPECT_EQ(relay->out().back(), '\n') << "no line is cut short";
    const std::vector<log_line> lines = parse_log(relay->out());
    // Ties log to replies: a query the relay logged as received but never answered, or answered
    // without logging, makes the counts differ.
    EXPECT_EQ(count_lines(lines, "Bytes received: "), replies.size());
    // Later replies may be SERVFAIL, which brings no DOMAIN line, so only the first 30 are looked
    // up by name.
    for (std::size_t i = 0; i < ANSWERED_BEFORE_STOP; ++i) {
        const auto id = static_cast<std::uint16_t>(replies[i][0] << 8 | replies[i][1]);
        EXPECT_EQ(count_lines(lines, "DOMAIN: " + burst_name(id)), 1U) << burst_name(id);
    }
    EXPECT_EQ(relay->err(), "");
}

class integration_stop : public relay_test, public testing::WithParamInterface<int> {};

TEST_P(integration_stop, signal_while_idle_ends_the_relay_with_status_0_and_its_log_written) {
    EXPECT_EQ(dump(exchange(query(ID, WWW), answer_for(ID))), dump(answer_for(ID)));
    // Waits for the query's five lines, without the start line. The full log must then hold seven:
    // start, these five, and the stop line.
    const std::vector<log_line> served = log_lines(5);

    // No datagram comes after it: the relay must end on the signal alone.
    relay->send_signal(GetParam());
    EXPECT_EQ(relay->wait_exit(EXIT_WAIT), std::optional<int>(0));
    const std::vector<log_line> all = parse_log(relay->out());
    // Fatal on failure, as the checks below take the first and last lines and the range between
    // them.
    ASSERT_EQ(all.size(), served.size() + 2);
    EXPECT_EQ(all.front().message,
              "Serving [::]:5555 over UDP and TCP; upstream 127.0.0.1 port 53; 3 disallowed "
              "entries, substring rule: forwarded, their addresses replaced");
    EXPECT_EQ(std::vector<log_line>(all.begin() + 1, all.end() - 1), served);
    EXPECT_EQ(all.back(),
              (log_line{"INFO", std::string("Stopping on ") +
                                    (GetParam() == SIGTERM ? "SIGTERM" : "SIGINT") +
                                    "; over UDP: 1 received, 1 forwarded, 0 answered locally, 0 "
                                    "rewritten, 0 answered SERVFAIL, 0 dropped; over TCP: 0 "
                                    "received, 0 forwarded, 0 answered locally, 0 rewritten, 0 "
                                    "answered SERVFAIL, 0 dropped, 0 connections refused; 0 "
                                    "queries in flight answered SERVFAIL at the stop; 0 log "
                                    "lines lost"}));
    EXPECT_EQ(relay->err(), "");
}

INSTANTIATE_TEST_SUITE_P(signals, integration_stop, testing::Values(SIGTERM, SIGINT),
                         [](const auto& row) {
                             return row.param == SIGTERM ? "sigterm" : "sigint";
                         });

TEST_F(integration_service, closed_log_pipe_is_reported_once_and_the_relay_serves_on) {
    relay->close_output();

    // Three exchanges give the relay several chances to repeat its complaint, and show that
    // writing to a closed pipe does not end it.
    for (std::uint16_t id = ID; id < ID + 3; ++id) {
        EXPECT_EQ(dump(exchange(query(id, WWW), answer_for(id))), dump(answer_for(id)));
    }
    // The relay finds its output gone when it writes the log out after the
    // last reply, which may come after the reply has reached the client.
    const std::string gone =
        "Standard output is gone: no more log lines are written; serving goes on\n";
    relay->read_until([&] { return relay->err().size() >= gone.size(); },
                      std::chrono::milliseconds{5000});
    // Reading on after the message is complete gives a second copy time to appear. Without this
    // the exact comparison could pass too early.
    relay->read_for(std::chrono::milliseconds{100});
    EXPECT_FALSE(relay->exited());
    EXPECT_EQ(relay->err(), gone);
}

// Standard output is a pipe that stays open but is never drained, so it fills up, unlike the
// closed one above, where writes fail.
class integration_unread_log : public relay_test {
  protected:
    child_process::output relay_output() const override {
        return child_process::output::unread_pipe;
    }
};

TEST_F(integration_unread_log, log_nobody_reads_holds_neither_the_serving_nor_the_stop) {
    // Their log is many times what the pipe and the relay's buffer hold.
    constexpr int QUERIES = 2000;
    for (int i = 0; i < QUERIES; ++i) {
        const auto id = static_cast<std::uint16_t>(ID + i);
        // Stops at the first wrong reply instead of repeating the failure for the rest of the 2000
        // queries.
        ASSERT_EQ(dump(exchange(query(id, WWW), answer_for(id))), dump(answer_for(id))) << i;
    }
    relay->send_signal(SIGTERM);
    // A much shorter limit than EXIT_WAIT: a relay that waited for a reader to drain its log would
    // miss it.
    EXPECT_EQ(relay->wait_exit(std::chrono::milliseconds{1000}), std::optional<int>(0));
    // The count depends on how much the pipe and buffer took, so any number but zero passes. The
    // pattern must match all of standard error, so no other message may appear.
    EXPECT_THAT(
        relay->err(),
        testing::MatchesRegex("[1-9][0-9]* log lines could not be written to standard output\n"));
}

}  // namespace
