/*
 * Checks how the guard recognises a query that the relay itself sent and that has come back to it.
 * Each test first records a query with exchanged, giving the ports it left from, then asks
 * returned about a sender, a message and a time. The times are passed in, so half a minute goes by
 * without waiting. How a sender is matched depends on the upstream address the guard was built
 * with.
 */
#include "loop_guard.hpp"

#include <gtest/gtest.h>

#include <asio/ip/address.hpp>
#include <chrono>

#include "dns_builder.hpp"

namespace {

using namespace dns;
using namespace std::chrono_literals;
using clock_type = loop_guard::clock;

// QUERY and OTHER ask the same name and differ only in their ID, so a guard that compared names
// alone would fail the tests.
const bytes QUERY = query(0x1111, name("www.example.com"));
const bytes OTHER = query(0x1112, name("www.example.com"));

peer udp_from(const char* address, unsigned short port) {
    return peer(asio::ip::make_address(address), port, transport::udp);
}

bool returned(loop_guard& guard, const peer& from, const bytes& query, clock_type::time_point now) {
    return guard.returned(from, query.data(), query.size(), now);
}

TEST(loop_guard, knows_its_own_queries_by_the_socket_they_left_from) {
    loop_guard guard(asio::ip::make_address("127.0.0.1"));
    const clock_type::time_point t0{};
    guard.exchanged(QUERY.data(), QUERY.size(), {40000}, t0);

    EXPECT_TRUE(returned(guard, udp_from("127.0.0.1", 40000), QUERY, t0 + 1s));
    // Through a socket bound to "::", as an IPv4-mapped address.
    EXPECT_TRUE(returned(guard, udp_from("::ffff:127.0.0.1", 40000), QUERY, t0 + 1s));
    // The exchange socket is bound to the wildcard: any local address.
    EXPECT_TRUE(returned(guard, udp_from("127.0.0.2", 40000), QUERY, t0 + 1s));
    // A client on the same host, with the same query from its own port.
    EXPECT_FALSE(returned(guard, udp_from("127.0.0.1", 40001), QUERY, t0 + 1s));
    EXPECT_FALSE(returned(guard, udp_from("127.0.0.1", 40000), OTHER, t0 + 1s));
    // The record is still good after 1 second and gone after 31.
    EXPECT_FALSE(returned(guard, udp_from("127.0.0.1", 40000), QUERY, t0 + 31s)) << "forgotten";
}

TEST(loop_guard, knows_a_remote_upstreams_forward_of_its_query_for_a_moment) {
    loop_guard guard(asio::ip::make_address("192.0.2.53"));
    const clock_type::time_point t0{};
    guard.exchanged(QUERY.data(), QUERY.size(), {40000}, t0);

    // Port 5353 was not recorded: here the upstream's address and the same query are enough. This
    // wider match is given up sooner, within 5 seconds.
    EXPECT_TRUE(returned(guard, udp_from("192.0.2.53", 5353), QUERY, t0 + 1s));
    EXPECT_FALSE(returned(guard, udp_from("192.0.2.54", 5353), QUERY, t0 + 1s));
    EXPECT_FALSE(returned(guard, udp_from("192.0.2.53", 5353), OTHER, t0 + 1s));
    EXPECT_FALSE(returned(guard, udp_from("192.0.2.53", 5353), QUERY, t0 + 5s));
}

TEST(loop_guard, serves_a_client_on_a_loopback_upstreams_host_repeating_a_query) {
    loop_guard guard(asio::ip::make_address("127.0.0.1"));
    const clock_type::time_point t0{};
    guard.exchanged(QUERY.data(), QUERY.size(), {40000}, t0);
    // Clients on this host share the upstream's address, so the address proves nothing here and
    // only a recorded port would.
    EXPECT_FALSE(returned(guard, udp_from("127.0.0.1", 5353), QUERY, t0 + 1ms));
}

TEST(loop_guard, memory_stays_bounded) {
    loop_guard guard(asio::ip::make_address("127.0.0.1"));
    const clock_type::time_point t0{};
    // All records carry the same time, so none can go by age and only the bound on their number
    // removes any. The last 4096 stay, ports 5905 to 10000; 5904 is the newest one gone.
    for (unsigned short port = 1; port <= 10000; ++port) {
        guard.exchanged(QUERY.data(), QUERY.size(), {port}, t0);
    }
    EXPECT_FALSE(returned(guard, udp_from("127.0.0.1", 1), QUERY, t0)) << "the oldest went first";
    EXPECT_FALSE(returned(guard, udp_from("127.0.0.1", 10000 - 4096), QUERY, t0));
    EXPECT_TRUE(returned(guard, udp_from("127.0.0.1", 10000 - 4095), QUERY, t0));
    EXPECT_TRUE(returned(guard, udp_from("127.0.0.1", 10000), QUERY, t0));
}

}  // namespace
