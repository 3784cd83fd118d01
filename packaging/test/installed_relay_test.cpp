// The installed relay, built with its defaults but for the upstream on
// loopback, serves a disallowed name over UDP and over TCP in a network
// namespace of its own.
//   installed_relay_test <command that starts the relay...>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "dns_builder.hpp"
#include "fake_upstream.hpp"
#include "listening_port.hpp"
#include "relay_fixture.hpp"
#include "relay_log.hpp"
#include "tcp_stream.hpp"
#include "udp_socket.hpp"

namespace {

using namespace dns;

std::vector<std::string> installed_relay;

constexpr std::uint16_t ID = 0x1a1a;
const bytes BLOCKED = name("ads.doubleclick.net");

bytes response_with(const bytes& address) {
    return message(ID, question(BLOCKED)).answer(record(TO_QNAME, A, 300, address)).encode();
}

using installed = private_network_test;

TEST_F(installed, rewrites_a_default_disallowed_name_to_the_default_replacement) {
    child_process relay(installed_relay);
    wait_until_bound(5555, relay);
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
