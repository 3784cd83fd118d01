#pragma once

#include <poll.h>

#include <asio/buffer.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <system_error>

#include "ip_address.hpp"

inline constexpr unsigned short UPSTREAM_PORT = 53;
// The whole wait for one response, datagrams discarded on the way included.
inline constexpr std::chrono::milliseconds UPSTREAM_DEADLINE{2000};

// The upstream did not answer in time.
class upstream_timeout : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

namespace detail {

// Waits until `fd` is readable; false when `deadline` passes first.
inline bool wait_readable(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd pfd{fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "poll");
        }
    }
}

// The context every exchange socket is made on. It is never run; sharing it
// spares each query the reactor's set-up and tear-down (nine system calls).
inline asio::io_context& exchange_context() {
    static asio::io_context context;
    return context;
}

}  // namespace detail

// Sends one query to `host` port 53 from a fresh socket and waits for its
// response into `out`. Only a datagram from that address and port carrying
// the query's ID counts (RFC 5452 9.1); others are discarded. Throws
// upstream_timeout after UPSTREAM_DEADLINE, or the socket's error.
template <typename IN, typename OUT>
void sendUDPMessage(const std::string& host, const IN& in, std::size_t in_size, OUT& out,
                    std::size_t& out_size) {
    const auto deadline = std::chrono::steady_clock::now() + UPSTREAM_DEADLINE;
    const asio::ip::udp::endpoint receiver_endpoint(asio::ip::make_address(host), UPSTREAM_PORT);
    // A fresh socket, so a fresh source port, for every query (RFC 5452 10).
    asio::ip::udp::socket socket(detail::exchange_context());
    socket.open(asio::ip::udp::v4());
    socket.send_to(asio::buffer(in, in_size), receiver_endpoint);
    // Non-blocking, so that a wake-up without a datagram cannot block past the deadline.
    socket.non_blocking(true);

    const auto buffer = asio::buffer(out);
    const auto* response = static_cast<const unsigned char*>(buffer.data());
    for (;;) {
        if (!detail::wait_readable(socket.native_handle(), deadline)) {
            throw upstream_timeout("no response from the upstream within 2 seconds");
        }
        asio::ip::udp::endpoint sender_endpoint;
        std::error_code error;
        const std::size_t received = socket.receive_from(buffer, sender_endpoint, 0, error);
        if (error == asio::error::would_block) {
            continue;
        }
        if (error) {
            throw std::system_error(error);
        }
        const bool same_id = received >= 2 && response[0] == in[0] && response[1] == in[1];
        if (sender_endpoint == receiver_endpoint && same_id) {
            out_size = received;
            return;
        }
    }
}
