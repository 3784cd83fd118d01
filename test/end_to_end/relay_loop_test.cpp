// Forwarding loops, found by the relay's own probe: a relay that is its own
// upstream, two that forward to each other on one host and on two. Each
// says so in an ERROR line naming its upstream, answers SERVFAIL at once
// instead of sending queries round, and never takes a client's repeated
// query for a loop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "dns_builder.hpp"
#include "ip_command.hpp"
#include "listening_port.hpp"
#include "private_network.hpp"
#include "relay_fixture.hpp"
#include "tcp_stream.hpp"

namespace {

using namespace dns;
using std::chrono::milliseconds;

constexpr std::uint16_t ID = 0x6f6f;
// Only bounds the waits.
constexpr milliseconds LOG_WAIT{5000};
const bytes WWW = name("www.example.com");

bool logged(const child_process& relay, const std::string& level, const std::string& message) {
    const std::vector<log_line> lines = parse_log(relay.out());
    return std::any_of(lines.begin(), lines.end(), [&](const log_line& l) {
        return l.level == level && l.message == message;
    });
}

std::string loop_found(const std::string& upstream) {
    return "The upstream " + upstream +
           " sends this relay's own probe back to it: a forwarding loop; every query is "
           "answered SERVFAIL until it stops";
}

// Waits for `relay` to find its loop, then asks it once: SERVFAIL at once,
// from a relay that forwards nothing.
void loop_is_found_and_refused(child_process& relay, const std::string& upstream,
                               const endpoint& asked) {
    EXPECT_TRUE(relay.read_until([&] { return logged(relay, "ERROR", loop_found(upstream)); },
                                 LOG_WAIT))
        << relay.out();
    const udp_socket client(endpoint(asked.address(), 0));
    client.send_to(query(ID, WWW), asked);
    EXPECT_EQ(dump(client.receive().data), dump(cat({header(ID, 0x8102, 1, 0), question(WWW)})));
    const std::string refused = "SERVFAIL to " + client.local().address() + "#" +
                                std::to_string(client.local().port()) +
                                " over UDP: not forwarded: the upstream sends this relay's "
                                "queries back to it, a forwarding loop";
    EXPECT_TRUE(relay.read_until([&] { return logged(relay, "WARN", refused); }, LOG_WAIT))
        << relay.out();
}

using relay_loop = private_network_test;

TEST_F(relay_loop, a_relay_that_is_its_own_upstream_finds_the_loop) {
    if (set_up_stopped()) {
        return;
    }
    // Listens on 127.0.0.1 port 53 and forwards there: a setting configure
    // refuses, built here to show the probe.
    child_process relay({TAVRIN_SELF_UPSTREAM_RELAY_PATH});
    wait_until_bound(53, relay);
    loop_is_found_and_refused(relay, "127.0.0.1", endpoint("127.0.0.1", 53));
}

TEST_F(relay_loop, two_relays_on_one_host_forwarding_to_each_other_find_it) {
    if (set_up_stopped()) {
        return;
    }
    // The one started second finds the loop at once: its probe comes back
    // through the first. The first finds it at its next probe.
    child_process b({TAVRIN_LOOP_B_RELAY_PATH});
    wait_until_bound(53, b);
    child_process a({TAVRIN_LOOP_A_RELAY_PATH});
    loop_is_found_and_refused(a, "127.0.0.4", endpoint("127.0.0.3", 53));
    // Through the first, a client's query goes round no more than once.
    const udp_socket client(endpoint("127.0.0.1", 0));
    client.send_to(query(ID, WWW), endpoint("127.0.0.4", 53));
    EXPECT_EQ(dump(client.receive().data), dump(cat({header(ID, 0x8102, 1, 0), question(WWW)})));
}

// A second host: a network namespace of its own, behind a veth pair.
class relay_loop_two_hosts : public private_network_test {
  protected:
    void SetUp() override {
        private_network_test::SetUp();
        if (set_up_stopped()) {
            return;
        }
        other.emplace(std::vector<std::string>{"/usr/bin/unshare", "--net", "/bin/sleep", "30"});
        const std::string pid = std::to_string(other->pid());
        // The namespace exists once its process runs.
        other->read_for(milliseconds{200});
        ASSERT_EQ(run_ip({"link", "add", "veth-a", "type", "veth", "peer", "name", "veth-b",
                          "netns", pid}),
                  0);
        ASSERT_EQ(run_ip({"addr", "add", "10.0.0.3/24", "dev", "veth-a"}), 0);
        ASSERT_EQ(run_ip({"link", "set", "veth-a", "up"}), 0);
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"addr", "add", "10.0.0.4/24", "dev", "veth-b"},
              std::vector<std::string>{"link", "set", "veth-b", "up"},
              std::vector<std::string>{"link", "set", "lo", "up"}}) {
            std::vector<std::string> argv{"/usr/bin/nsenter", "--net=/proc/" + pid + "/ns/net",
                                          "/usr/sbin/ip"};
            argv.insert(argv.end(), command.begin(), command.end());
            child_process ip(argv);
            ASSERT_EQ(ip.wait_exit(LOG_WAIT), 0) << ip.err();
        }
    }

    std::optional<child_process> other;
};

TEST_F(relay_loop_two_hosts, two_relays_on_two_hosts_forwarding_to_each_other_find_it) {
    if (set_up_stopped()) {
        return;
    }
    const std::string pid = std::to_string(other->pid());
    child_process b({"/usr/bin/nsenter", "--net=/proc/" + pid + "/ns/net",
                     TAVRIN_LOOP_HOST_B_RELAY_PATH});
    ASSERT_TRUE(b.read_until([&] { return b.out().find("Serving ") != std::string::npos; },
                             LOG_WAIT))
        << b.err();
    child_process a({TAVRIN_LOOP_HOST_A_RELAY_PATH});
    loop_is_found_and_refused(a, "10.0.0.4", endpoint("10.0.0.3", 53));
}

// A client that sends the same bytes again and again, ID and all, from the
// upstream's own address: always answered, over UDP and TCP alike.
class relay_repeats : public relay_test {};

TEST_F(relay_repeats, a_client_repeating_its_query_byte_for_byte_is_always_answered) {
    if (set_up_stopped()) {
        return;
    }
    const bytes asked = query(ID, WWW);
    const bytes answer =
        message(ID, dns::question(WWW)).answer(record(TO_QNAME, A, 300, ipv4(192, 0, 2, 1))).encode();
    tcp_server_socket tcp_upstream(endpoint("127.0.0.1", 53));
    for (int round = 0; round < 10; ++round) {
        const udp_socket fresh(endpoint("127.0.0.1", 0));
        fresh.send_to(asked, RELAY_V4);
        upstream->answer(upstream->next_query(), answer);
        EXPECT_EQ(dump(fresh.receive().data), dump(answer));

        const tcp_stream connection(endpoint("127.0.0.1", 5555));
        connection.send(framed(asked));
        const tcp_stream relayed = tcp_upstream.accept();
        EXPECT_EQ(dump(relayed.receive_message()), dump(asked));
        relayed.send(framed(answer));
        EXPECT_EQ(dump(connection.receive_message()), dump(answer));
    }
}

}  // namespace
