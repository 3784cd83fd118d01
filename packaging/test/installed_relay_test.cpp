// The installed relay, built with its defaults but for the upstream on
// loopback, serves a disallowed name over UDP and over TCP in a network
// namespace of its own, and tells a service manager when it is ready and when
// it stops.
//   installed_relay_test <command that starts the relay...>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "dns_builder.hpp"
#include "fake_upstream.hpp"
#include "listening_port.hpp"
#include "notify_socket.hpp"
#include "relay_fixture.hpp"
#include "relay_log.hpp"
#include "tcp_stream.hpp"
#include "udp_socket.hpp"

namespace {

using namespace dns;

std::vector<std::string> installed_relay;

constexpr std::uint16_t ID = 0x1a1a;
constexpr std::chrono::milliseconds EXIT_WAIT{10000};
const bytes BLOCKED = name("ads.doubleclick.net");

bytes response_with(const bytes& address) {
    return message(ID, question(BLOCKED)).answer(record(TO_QNAME, A, 300, address)).encode();
}

using installed = private_network_test;

// The relay, bound to its port, answers a disallowed name with the default replacement.
void rewrites_a_default_disallowed_name(child_process& relay) {
    const fake_upstream upstream;
    const udp_socket client(endpoint("127.0.0.1", 0));

    client.send_to(query(ID, BLOCKED), RELAY_V4);
    const datagram forwarded = upstream.next_query();
    EXPECT_EQ(dump(forwarded.data), dump(query(ID, BLOCKED)));
    upstream.answer(forwarded, response_with(ipv4(192, 0, 2, 1)));

    EXPECT_EQ(dump(client.receive().data), dump(response_with(ipv4(0, 0, 0, 0))));
    const log_line substituted{"DEBUG", "Substituting with replacement address '0.0.0.0'"};
    EXPECT_TRUE(relay.read_until(
        [&] { return testing::Value(parse_log(relay.out()), testing::Contains(substituted)); },
        std::chrono::milliseconds{5000}))
        << relay.out() << relay.err();
}

TEST_F(installed, rewrites_a_default_disallowed_name_to_the_default_replacement) {
    child_process relay(installed_relay);
    wait_until_bound(5555, relay);
    rewrites_a_default_disallowed_name(relay);
}

// As a unit of Type=notify starts it: ready once its port is bound, so that a
// start that cannot bind fails, and stopping once SIGTERM has come.
TEST_F(installed, tells_the_service_manager_it_is_ready_and_then_stopping) {
    const notify_socket manager;
    child_process relay(installed_relay);
    ASSERT_EQ(manager.receive(), "READY=1") << relay.err();
    wait_until_bound(5555, relay, std::chrono::milliseconds{0});
    rewrites_a_default_disallowed_name(relay);

    relay.send_signal(SIGTERM);
    EXPECT_EQ(manager.receive(), "STOPPING=1");
    EXPECT_EQ(relay.wait_exit(EXIT_WAIT), std::optional<int>(0));
}

TEST_F(installed, never_says_it_is_ready_when_its_port_is_taken) {
    const notify_socket manager;
    const udp_socket squatter(endpoint("::", 5555));
    child_process relay(installed_relay);
    EXPECT_EQ(relay.wait_exit(EXIT_WAIT), std::optional<int>(1));
    // What it sent before it exited has come by now.
    EXPECT_THAT(manager.received(), testing::Not(testing::Contains("READY=1")));
}

TEST_F(installed, serves_a_query_over_tcp_through_the_upstream_over_tcp) {
    child_process relay(installed_relay);
    wait_until_bound(5555, relay);
    const tcp_server_socket upstream(endpoint("127.0.0.1", 53));
    const tcp_stream client(endpoint("127.0.0.1", 5555));

    client.send(framed(query(ID, BLOCKED)));
    const tcp_stream relayed = upstream.accept();
    EXPECT_EQ(dump(relayed.receive_message()), dump(query(ID, BLOCKED)));
    relayed.send(framed(response_with(ipv4(192, 0, 2, 1))));
    EXPECT_EQ(dump(client.receive_message()), dump(response_with(ipv4(0, 0, 0, 0))));
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <relay command...>\n", argv[0]);
        return 2;
    }
    installed_relay.assign(argv + 1, argv + argc);
    return RUN_ALL_TESTS();
}
