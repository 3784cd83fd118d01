// The relay as a socket unit starts it: systemd-socket-activate binds the
// sockets and passes them (LISTEN_FDS), the relay serves on them instead of
// binding its own, over UDP and TCP, and refuses a socket of another port.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dns_builder.hpp"
#include "listening_port.hpp"
#include "relay_fixture.hpp"
#include "skip_or_fail.hpp"
#include "tcp_stream.hpp"

namespace {

using namespace dns;

constexpr const char* ACTIVATE = "/usr/bin/systemd-socket-activate";
constexpr std::uint16_t ID = 0x5a5a;
const bytes WWW = name("www.example.com");
const bytes WWW_ANSWER =
    message(ID, question(WWW)).answer(record(TO_QNAME, A, 300, ipv4(192, 0, 2, 1))).encode();

// `relay` started with the sockets of `listen`: "udp:<address>" or
// "tcp:<address>", each by one systemd-socket-activate, which passes the
// sockets of the one before it on.
std::vector<std::string> activated(const std::vector<std::string>& listen,
                                   const std::string& relay) {
    std::vector<std::string> argv;
    for (const std::string& socket : listen) {
        argv.insert(argv.end(), {ACTIVATE, "--listen=" + socket.substr(4)});
        if (socket.starts_with("udp:")) {
            argv.emplace_back("--datagram");
        }
    }
    argv.push_back(relay);
    return argv;
}

bool activator_installed() {
    if (::access(ACTIVATE, X_OK) != 0) {
        skip_or_fail(std::string(ACTIVATE) + " is not installed (package systemd)");
        return false;
    }
    return true;
}

// The loopback build listens on [::]: its start line shows the addresses
// passed instead, so it serves on what systemd bound.
struct activation_case {
    const char* name;
    std::vector<std::string> listen;
    std::string relay;
    std::string serving;
};

class socket_activation : public relay_test, public testing::WithParamInterface<activation_case> {
  protected:
    void SetUp() override {
        if (!activator_installed()) {
            return;
        }
        relay_test::SetUp();
    }
    std::vector<std::string> command() const override {
        return activated(GetParam().listen, GetParam().relay);
    }
};

TEST_P(socket_activation, serves_on_the_sockets_it_was_passed) {
    if (set_up_stopped()) {
        return;
    }
    // systemd-socket-activate starts the relay once the first datagram comes.
    EXPECT_EQ(dump(exchange(query(ID, WWW), WWW_ANSWER)), dump(WWW_ANSWER));
    EXPECT_TRUE(relay->read_until(
        [&] { return relay->out().find(GetParam().serving) != std::string::npos; },
        std::chrono::milliseconds{5000}))
        << relay->out();

    if (GetParam().serving.ends_with("UDP and TCP;")) {
        const tcp_server_socket upstream_tcp(endpoint("127.0.0.1", 53));
        const tcp_stream asker(endpoint("127.0.0.1", 5555));
        asker.send(framed(query(ID, WWW)));
        const tcp_stream relayed = upstream_tcp.accept();
        EXPECT_EQ(dump(relayed.receive_message()), dump(query(ID, WWW)));
        relayed.send(framed(WWW_ANSWER));
        EXPECT_EQ(dump(asker.receive_message()), dump(WWW_ANSWER));
    }
}

INSTANTIATE_TEST_SUITE_P(
    builds, socket_activation,
    testing::Values(activation_case{"udp_and_tcp",
                                    {"udp:127.0.0.1:5555", "tcp:[::]:5555"},
                                    RELAY_COMMAND.front(),
                                    "Serving 127.0.0.1:5555 over UDP and TCP;"},
                    activation_case{"udp_only",
                                    {"udp:0.0.0.0:5555"},
                                    TAVRIN_UDP_ONLY_RELAY_PATH,
                                    "Serving 0.0.0.0:5555 over UDP;"}),
    [](const testing::TestParamInfo<activation_case>& build) { return build.param.name; });

using socket_activation_refused = private_network_test;

TEST_F(socket_activation_refused, a_socket_of_another_port_ends_the_relay_with_status_1) {
    if (set_up_stopped() || !activator_installed()) {
        return;
    }
    child_process relay(
        activated({"udp:127.0.0.1:5556", "tcp:127.0.0.1:5555"}, RELAY_COMMAND.front()));
    wait_until_bound(5556, relay);
    const udp_socket client(endpoint("127.0.0.1", 0));
    client.send_to(query(ID, WWW), endpoint("127.0.0.1", 5556));
    EXPECT_EQ(relay.wait_exit(std::chrono::milliseconds{10000}), std::optional<int>(1));
    EXPECT_THAT(relay.err(),
                testing::HasSubstr("The service manager passed descriptor 3, which is "
                                   "no UDP socket or listening TCP socket on port 5555"));
}

}  // namespace
