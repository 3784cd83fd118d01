#pragma once

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

#include <asio/buffer.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <system_error>

#include "peer.hpp"
#include "response_match.hpp"
#include "stop_signals.hpp"
#include "tavrin_dns/constants.hpp"

inline constexpr unsigned short UPSTREAM_PORT = 53;
// The whole wait for one response, datagrams discarded on the way included.
inline constexpr std::chrono::milliseconds UPSTREAM_DEADLINE{2000};

// The upstream did not answer in time.
class upstream_timeout : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A stop signal came while the relay waited for the upstream.
class upstream_stopped : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

namespace detail {

// The socket of one exchange, closed when the exchange ends.
class exchange_socket {
  public:
    exchange_socket() : _fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        if (_fd < 0) {
            throw std::system_error(errno, std::generic_category(), "socket");
        }
    }
    exchange_socket(const exchange_socket&) = delete;
    exchange_socket& operator=(const exchange_socket&) = delete;
    ~exchange_socket() { ::close(_fd); }

    int fd() const { return _fd; }

  private:
    int _fd;
};

// Makes the next blocking call on `fd` that `option` times (SO_RCVTIMEO for
// receives, SO_SNDTIMEO for connect and sends) give up at `deadline`; false
// when it has passed. A receive that waits in the socket wakes sooner than
// one woken by poll first.
inline bool give_up_at(int fd, int option, std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        return false;
    }
    const timeval wait{static_cast<time_t>(left.count() / 1000000),
                       static_cast<suseconds_t>(left.count() % 1000000)};
    if (::setsockopt(fd, SOL_SOCKET, option, &wait, sizeof wait) != 0) {
        throw std::system_error(errno, std::generic_category(), "setsockopt");
    }
    return true;
}

}  // namespace detail

namespace detail {

// sendUDPMessage, also saying where the query left from as soon as it has.
template <typename IN, typename OUT>
void exchange(const std::string& host, const IN& in, std::size_t in_size, OUT& out,
              std::size_t& out_size, exchange_source& sent_from) {
    const auto deadline = std::chrono::steady_clock::now() + UPSTREAM_DEADLINE;
    const asio::ip::udp::endpoint receiver_endpoint(asio::ip::make_address(host), UPSTREAM_PORT);
    // A fresh socket, so a fresh source port, for every query (RFC 5452 10).
    const exchange_socket socket;
    const unsigned char* query = &in[0];
    if (::sendto(socket.fd(), query, in_size, 0, receiver_endpoint.data(),
                 static_cast<socklen_t>(receiver_endpoint.size())) < 0) {
        throw std::system_error(errno, std::generic_category(), "sendto");
    }
    asio::ip::udp::endpoint local;
    auto local_size = static_cast<socklen_t>(local.capacity());
    if (::getsockname(socket.fd(), local.data(), &local_size) == 0) {
        local.resize(local_size);
        sent_from = {local.port()};
    }

    const auto buffer = asio::buffer(out);
    const auto* response = static_cast<const unsigned char*>(buffer.data());
    for (;;) {
        if (!give_up_at(socket.fd(), SO_RCVTIMEO, deadline)) {
            throw upstream_timeout("no response from the upstream within 2 seconds");
        }
        asio::ip::udp::endpoint sender_endpoint;
        auto sender_size = static_cast<socklen_t>(sender_endpoint.capacity());
        const ssize_t received = ::recvfrom(socket.fd(), buffer.data(), buffer.size(), 0,
                                            sender_endpoint.data(), &sender_size);
        if (received < 0) {
            if (errno == EINTR && stop_signals::stop_requested()) {
                throw upstream_stopped("the relay is stopping");
            }
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "recvfrom");
        }
        sender_endpoint.resize(sender_size);
        const auto length = static_cast<std::size_t>(received);
        if (sender_endpoint == receiver_endpoint &&
            answers_query(query, in_size, response, length)) {
            out_size = length;
            return;
        }
    }
}

}  // namespace detail

// Sends one query to `host` port 53 from a fresh IPv4 socket and waits for its
// response into `out`. Only a datagram from that address and port that
// answers the query (answers_query) counts; others are discarded. Throws
// upstream_timeout after UPSTREAM_DEADLINE, upstream_stopped when a stop
// signal comes first, or the socket's error.
template <typename IN, typename OUT>
void sendUDPMessage(const std::string& host, const IN& in, std::size_t in_size, OUT& out,
                    std::size_t& out_size) {
    exchange_source unused;
    detail::exchange(host, in, in_size, out, out_size, unused);
}

// The exchange of a query that came over UDP.
inline std::size_t exchange_over_udp(const std::string& upstream, const unsigned char* query,
                                     std::size_t size, datagram& response,
                                     exchange_source& sent_from) {
    std::size_t out_bytes = 0;
    detail::exchange(upstream, query, size, response, out_bytes, sent_from);
    return out_bytes;
}
