// The relay serves only the clients its build allows, whatever the kernel's
// address filter does: by default loopback, link-local and private networks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns_builder.hpp"
#include "injected_packet.hpp"
#include "ip_command.hpp"
#include "relay_fixture.hpp"

namespace {

using namespace dns;

constexpr std::uint16_t ID = 0x7a7a;

using integration_clients = relay_test;

TEST_F(integration_clients, client_outside_the_allowed_networks_gets_nothing) {
    // A documentation address (RFC 5737) on this namespace's loopback: a
    // client from the open Internet, as far as the relay can tell.
    ASSERT_EQ(run_ip({"addr", "add", "203.0.113.5/32", "dev", "lo"}), 0);
    const udp_socket outsider(endpoint("203.0.113.5", 0));
    const bytes www = name("www.example.com");
    outsider.send_to(query(ID, www), RELAY_V4);

    // Nothing of it goes upstream: the first query there is the next client's.
    const bytes answer =
        message(ID + 1, question(www)).answer(record(TO_QNAME, A, 60, ipv4(192, 0, 2, 1))).encode();
    EXPECT_EQ(dump(exchange(query(ID + 1, www), answer)), dump(answer));
    EXPECT_FALSE(outsider.wait(std::chrono::milliseconds{200})) << "no reply to the outsider";
    EXPECT_EQ(log_lines(1)[0], (log_line{"WARN", "Ignoring 33 bytes from 203.0.113.5#" +
                                                     std::to_string(outsider.local().port()) +
                                                     " over UDP: not an allowed client"}));
}

TEST_F(integration_clients, ipv6_datagram_from_a_mapped_private_source_is_not_that_client) {
    // A genuine IPv6 packet from ::ffff:10.0.0.5, as any IPv6 host can send
    // one: no IPv4 client 10.0.0.5, which would be a private one. Had the
    // relay answered, the reply would have gone over IPv4 to 10.0.0.5.
    ASSERT_EQ(run_ip({"addr", "add", "10.0.0.5/32", "dev", "lo"}), 0);
    const udp_socket claimed(endpoint("10.0.0.5", 40000));
    const bytes www = name("www.example.com");
    inject_udp6(endpoint("::ffff:10.0.0.5", 40000), RELAY_V6, query(ID, www));

    // The real IPv4 client 127.0.0.1 is served, and its query is the first upstream.
    const bytes answer =
        message(ID + 1, question(www)).answer(record(TO_QNAME, A, 60, ipv4(192, 0, 2, 1))).encode();
    EXPECT_EQ(dump(exchange(query(ID + 1, www), answer)), dump(answer));
    EXPECT_FALSE(claimed.wait(std::chrono::milliseconds{200})) << "no reply to the claimed source";
    EXPECT_EQ(log_lines(1)[0],
              (log_line{"WARN", "Ignoring 33 bytes from ::ffff:10.0.0.5#40000 over UDP: "
                                "not an allowed client"}));
}

}  // namespace
