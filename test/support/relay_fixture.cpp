/*
 * Builds the test's surroundings in layers: a private network, then the relay process, then a
 * scripted upstream and a client socket. Each derived SetUp runs its base first and checks
 * set_up_stopped(), because a skip or fatal failure there returns from the base alone. The
 * optional members stay empty when that happens. Tests then drive traffic through the exchange and
 * reply helpers, or wait for the log to meet a condition.
 */
#include "relay_fixture.hpp"

#include <iostream>
#include <stdexcept>

#include "listening_port.hpp"
#include "private_network.hpp"
#include "skip_or_fail.hpp"

namespace {

constexpr std::uint16_t RELAY_PORT = 5555;
constexpr std::chrono::milliseconds LOG_WAIT{5000};

// The relay's log without the line it writes at start.
std::vector<log_line> after_start(std::vector<log_line> lines) {
    // Looks at the first line alone; a later line with the same beginning stays in the log.
    if (!lines.empty() && lines.front().message.rfind("Serving ", 0) == 0) {
        lines.erase(lines.begin());
    }
    return lines;
}

}  // namespace

void private_network_test::SetUp() {
    if (const auto refused = enter_private_network()) {
        skip_or_fail(*refused);
    }
}

const std::vector<std::string> RELAY_COMMAND{TAVRIN_RELAY_PATH};

void running_relay_test::SetUp() {
    private_network_test::SetUp();
    if (set_up_stopped()) {
        return;
    }
    relay.emplace(command(), relay_output());
    // A query sent before the port is bound would be lost, so the test body must not start
    // earlier.
    wait_until_bound(RELAY_PORT, *relay);
}

void running_relay_test::TearDown() {
    // The relay is empty when set-up stopped before starting it, and then there is no output to
    // show.
    if (HasFailure() && relay) {
        relay->read_for(std::chrono::milliseconds{0});
        std::cerr << "relay stdout:\n" << relay->out() << "relay stderr:\n" << relay->err();
    }
}

void relay_test::SetUp() {
    running_relay_test::SetUp();
    if (set_up_stopped()) {
        return;
    }
    upstream.emplace();
    client.emplace(endpoint("127.0.0.1", 0));
}

bytes relay_test::exchange(const bytes& query, const bytes& response) {
    client->send_to(query, RELAY_V4);
    // Relies on the relay forwarding the query: if it replied by itself, nothing would arrive here
    // and this call would throw.
    const datagram forwarded = upstream->next_query();
    EXPECT_EQ(dump(forwarded.data), dump(query)) << "the query goes upstream byte for byte";
    EXPECT_EQ(forwarded.from.address(), "127.0.0.1");
    upstream->answer(forwarded, response);
    return reply();
}

bytes relay_test::reply() {
    datagram answer = client->receive();
    EXPECT_EQ(answer.from.port(), RELAY_PORT) << "replies come from the port clients ask";
    return std::move(answer.data);
}

std::string relay_test::client_name() const {
    return "127.0.0.1#" + std::to_string(client->local().port()) + " over UDP";
}

std::vector<log_line> running_relay_test::log_until(
    const std::function<bool(const std::vector<log_line>&)>& done) {
    std::vector<log_line> lines;
    const bool held = relay->read_until(
        [&] {
            // Each call replaces the previous parse instead of adding to it, so no line is counted
            // twice.
            lines = after_start(parse_log(relay->out()));
            return done(lines);
        },
        LOG_WAIT);
    if (!held) {
        throw std::runtime_error("the relay's log did not show what the test waits for; it has " +
                                 std::to_string(lines.size()) + " lines");
    }
    return lines;
}

std::vector<log_line> running_relay_test::log_lines(std::size_t count) {
    return log_until([count](const std::vector<log_line>& lines) { return lines.size() >= count; });
}
