#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "message_view.hpp"
#include "upstream.hpp"

// Waits for `fd` to be ready for `events` (EPOLLIN, EPOLLOUT) until
// `deadline`; false once it has passed. Throws upstream_stopped when a stop
// signal cuts the wait.
bool wait_ready(int fd, std::uint32_t events, std::chrono::steady_clock::time_point deadline);

// Runs `exchange` (udp_exchange, tcp_exchange) to its end, blocking: its
// response in `buffer`. Throws upstream_timeout at `deadline`,
// upstream_stopped when a stop signal comes first, or the exchange's error.
template <typename Exchange>
message_view wait_for_response(Exchange& exchange,
                               std::chrono::steady_clock::time_point deadline,
                               std::span<unsigned char> buffer) {
    for (;;) {
        if (!wait_ready(exchange.fd(), exchange.events(), deadline)) {
            throw upstream_timeout(exchange.late());
        }
        if (const auto response = exchange.advance(buffer)) {
            return *response;
        }
    }
}
