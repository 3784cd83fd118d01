// Where the relay listens is a build setting: a build for the local host
// alone, or for a link-local address of one interface, takes no datagram
// sent to any other address.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns_builder.hpp"
#include "fake_upstream.hpp"
#include "ip_command.hpp"
#include "listening_port.hpp"
#include "relay_fixture.hpp"

namespace {

using namespace dns;

struct listen_case {
    const char* name;
    std::string relay;
    std::uint16_t port;
    std::vector<const char*> served;
    std::vector<const char*> ignored;
};

void PrintTo(const listen_case& c, std::ostream* out) {
    *out << c.name;
}

std::vector<listen_case> listen_cases() {
    return {
        // "::": every local address, IPv4 ones through IPv4-mapped addresses,
        // each answered from the address it was asked on.
        {"every_interface",
         RELAY_COMMAND[0],
         5555,
         {"127.0.0.1", "127.0.0.2", "::1", "::ffff:127.0.0.3"},
         {}},
        {"every_ipv4_interface",
         TAVRIN_ANY_V4_RELAY_PATH,
         5558,
         {"127.0.0.1", "127.0.0.2"},
         {"::1"}},
        {"ipv4_loopback", TAVRIN_LOCAL_V4_RELAY_PATH, 5556, {"127.0.0.1"}, {"127.0.0.2", "::1"}},
        {"ipv6_loopback",
         TAVRIN_LOCAL_V6_RELAY_PATH,
         5557,
         {"::1"},
         {"127.0.0.1", "::ffff:127.0.0.1"}},
        // Bound on lo alone, through the zone of its address.
        {"link_local", TAVRIN_LINK_LOCAL_RELAY_PATH, 5559, {"fe80::1%lo"}, {"::1", "127.0.0.1"}},
    };
}

// A client on the first loopback address of the address's kind, or on the
// link-local address itself, so that a reply from an address other than the
// one asked would show.
udp_socket client_for(const std::string& address) {
    if (address.find('%') != std::string::npos) {
        return udp_socket(endpoint(address, 0));
    }
    if (address.rfind("::ffff:", 0) == 0) {
        return udp_socket(endpoint("::ffff:127.0.0.1", 0));
    }
    return udp_socket(endpoint(address.find(':') == std::string::npos ? "127.0.0.1" : "::1", 0));
}

class integration_listen : public private_network_test,
                           public testing::WithParamInterface<listen_case> {};

TEST_P(integration_listen, relay_answers_on_its_address_alone) {
    if (set_up_stopped()) {
        return;
    }
    const listen_case& c = GetParam();
    // The link-local build's address; the other builds take no datagram for it.
    ASSERT_EQ(run_ip({"-6", "addr", "add", "fe80::1/64", "dev", "lo", "nodad"}), 0);
    child_process relay({c.relay});
    wait_until_bound(c.port, relay);
    const fake_upstream upstream;

    std::uint16_t id = 0x6c00;
    for (const char* address : c.ignored) {
        client_for(address).send_to(query(id++, name("ignored.example")),
                                    endpoint(address, c.port));
    }
    // Served in turn; a datagram the relay had taken from an ignored address
    // would reach the upstream first.
    for (const char* address : c.served) {
        SCOPED_TRACE(address);
        const udp_socket client = client_for(address);
        const bytes asked = query(id, name("served.example"));
        const bytes response = message(id, question(name("served.example")))
                                   .answer(record(TO_QNAME, A, 300, ipv4(192, 0, 2, 1)))
                                   .encode();
        ++id;
        client.send_to(asked, endpoint(address, c.port));
        const datagram forwarded = upstream.next_query();
        EXPECT_EQ(dump(forwarded.data), dump(asked));
        upstream.answer(forwarded, response);
        const datagram reply = client.receive();
        EXPECT_EQ(reply.from.text(), endpoint(address, c.port).text());
        EXPECT_EQ(dump(reply.data), dump(response));
    }
    relay.read_for(std::chrono::milliseconds{0});
    EXPECT_EQ(relay.err(), "");
}

INSTANTIATE_TEST_SUITE_P(builds, integration_listen, testing::ValuesIn(listen_cases()),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
