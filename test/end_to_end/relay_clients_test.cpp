// The relay serves only the clients its build allows, whatever the kernel's
// address filter does: by default loopback, link-local and private networks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns_builder.hpp"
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

}  // namespace
