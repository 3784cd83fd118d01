// A relay that is its own upstream: each query it forwards comes back to it.
// It must go round once, not for ever, two seconds a turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dns_builder.hpp"
#include "listening_port.hpp"
#include "relay_fixture.hpp"

namespace {

using namespace dns;

constexpr std::uint16_t ID = 0x6f6f;
// The relay gives up on its upstream after 2 s; this only bounds the test.
constexpr std::chrono::milliseconds SERVFAIL_WAIT{10000};

std::size_t count_prefix(const std::vector<log_line>& lines, const std::string& prefix) {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(),
                      [&](const log_line& l) { return l.message.rfind(prefix, 0) == 0; }));
}

using integration_loop = private_network_test;

TEST_F(integration_loop, query_that_comes_back_from_its_own_upstream_is_dropped) {
    // Listens on 127.0.0.1 port 53 and forwards there: a setting configure
    // refuses, built here only to show the guard at run time.
    child_process relay({TAVRIN_SELF_UPSTREAM_RELAY_PATH});
    wait_until_bound(53, relay);
    const udp_socket client(endpoint("127.0.0.1", 0));
    const bytes www = name("www.example.com");
    client.send_to(query(ID, www), endpoint("127.0.0.1", 53));

    const bytes servfail = cat({header(ID, 0x8102, 1, 0), question(www)});
    EXPECT_EQ(dump(client.receive(SERVFAIL_WAIT).data), dump(servfail));
    std::vector<log_line> lines;
    ASSERT_TRUE(relay.read_until(
        [&] {
            lines = parse_log(relay.out());
            return count_prefix(lines, "Ignoring ") == 1;
        },
        SERVFAIL_WAIT))
        << relay.out();
    EXPECT_EQ(lines.back().level, "WARN");
    EXPECT_NE(lines.back().message.find("a forwarding loop"), std::string::npos)
        << lines.back().message;
    // Nothing more comes round.
    relay.read_for(std::chrono::milliseconds{2500});
    EXPECT_EQ(count_prefix(parse_log(relay.out()), "Bytes received: "), 1U) << relay.out();
}

}  // namespace
