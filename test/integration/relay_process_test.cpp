// The relay as a process: how it ends, and what it survives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "dns_builder.hpp"
#include "relay_fixture.hpp"

namespace {

using namespace dns;

constexpr std::uint16_t ID = 0x7c7c;
const bytes WWW = name("www.example.com");
constexpr std::chrono::milliseconds EXIT_WAIT{10000};

bytes answer_for(std::uint16_t id) {
    return message(id, question(WWW)).answer(record(TO_QNAME, A, 300, ipv4(192, 0, 2, 1))).encode();
}

using integration_process = private_network_test;

TEST_F(integration_process, port_taken_at_start_ends_the_relay_with_status_1) {
    // Bound before the relay starts and held until the test ends, so that the relay's own bind
    // meets EADDRINUSE.
    const udp_socket squatter(endpoint("::", 5555));
    child_process relay(RELAY_COMMAND);

    EXPECT_EQ(relay.wait_exit(EXIT_WAIT), std::optional<int>(1));
    EXPECT_EQ(relay.out(), "Hello, World!\n") << "and no log line";
    EXPECT_THAT(relay.err(), testing::HasSubstr(std::strerror(EADDRINUSE)));
}

using integration_service = relay_test;

TEST_F(integration_service, reply_to_a_vanished_client_is_dropped_and_the_next_query_served) {
    std::uint16_t id = ID;
    for (const char* address : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(address);
        std::optional<datagram> forwarded;
        {
            const udp_socket vanishing(endpoint(address, 0));
            vanishing.send_to(query(id, WWW), endpoint(address, 5555));
            // Waiting here for the forwarded query keeps the client's socket open until the relay
            // has taken the query up; closed earlier, the test would not show a client that
            // vanishes in mid-exchange.
            forwarded = upstream->next_query();
        }  // closed before the reply comes
        upstream->answer(*forwarded, answer_for(id));

        // A new ID for each query, 0x7c7c and 0x7c7d over IPv4, then 0x7c7e and 0x7c7f over IPv6,
        // so the late reply to the vanished client cannot pass for the answer to the next one.
        ++id;
        EXPECT_EQ(dump(exchange(query(id, WWW), answer_for(id))), dump(answer_for(id)));
        ++id;
    }
}

}  // namespace
