// The client of each connection the listener takes, over real connections on
// loopback in a network namespace of the test's own: a connection that came
// over IPv4 is the IPv4 client it is, through a socket of IPv6 as well; one
// over IPv6 keeps its IPv6 address, whatever source it claims.
#include "tcp_listener.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include <string>
#include <vector>

#include "relay_fixture.hpp"
#include "tcp_stream.hpp"

namespace {

constexpr std::uint16_t PORT = 5555;

struct accept_case {
    const char* name;
    const char* listening;
    const char* asked;   // the address the client connects to
    const char* client;  // as the relay judges it
};

class tcp_listener_accept : public private_network_test,
                            public testing::WithParamInterface<accept_case> {};

TEST_P(tcp_listener_accept, takes_each_client_as_the_family_it_came_over) {
    if (set_up_stopped()) {
        return;
    }
    const accept_case& c = GetParam();
    tcp_listener listener(asio::ip::tcp::endpoint(asio::ip::make_address(c.listening), PORT));
    const tcp_stream asker(endpoint(c.asked, PORT));
    pollfd waiting{listener.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, static_cast<int>(DATAGRAM_WAIT.count())), 1);

    const accept_outcome taken = listener.accept();
    ASSERT_TRUE(taken.connection);
    EXPECT_EQ(taken.connection->from.address, asio::ip::make_address(c.client));
    EXPECT_EQ(taken.connection->from.port, asker.local().port());
}

INSTANTIATE_TEST_SUITE_P(
    connections, tcp_listener_accept,
    testing::Values(
        // The kernel shows these as ::ffff:127.0.0.1 on the socket of IPv6,
        // their local address mapped alike.
        accept_case{"ipv4_on_a_dual_stack_socket", "::", "127.0.0.1", "127.0.0.1"},
        accept_case{"ipv4_from_a_mapped_client_socket", "::", "::ffff:127.0.0.1", "127.0.0.1"},
        accept_case{"ipv6_on_a_dual_stack_socket", "::", "::1", "::1"},
        accept_case{"ipv4_on_an_ipv4_socket", "0.0.0.0", "127.0.0.1", "127.0.0.1"}),
    [](const auto& row) { return std::string(row.param.name); });

// A connection over IPv6 that claims an IPv4-mapped source, as a crafted
// handshake would, keeps it as the IPv6 address it is; Linux drops such a
// handshake itself, so no socket of the test can make one.
TEST(client_address, is_ipv4_only_for_what_came_over_ipv4) {
    const auto mapped = asio::ip::make_address("::ffff:10.0.0.5");
    EXPECT_EQ(client_address(mapped, true), asio::ip::make_address("10.0.0.5"));
    EXPECT_EQ(client_address(mapped, false), mapped);
}

}  // namespace
