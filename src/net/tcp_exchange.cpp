#include "tcp_exchange.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "message_framer.hpp"
#include "response_match.hpp"
#include "socket_deadline.hpp"
#include "stop_signals.hpp"
#include "tavrin_dns/system_call.hpp"
#include "tavrin_dns/unique_fd.hpp"

namespace {

using clock = std::chrono::steady_clock;

// A call cut short by a stop signal ends the exchange.
void stop_if_asked() {
    if (errno == EINTR && stop_signals::stop_requested()) {
        throw upstream_stopped("the relay is stopping");
    }
}

void wait_until(int fd, int option, clock::time_point deadline, const char* late) {
    if (!give_up_at(fd, option, deadline)) {
        throw upstream_timeout(late);
    }
}

void connect_until(int fd, const asio::ip::tcp::endpoint& upstream, clock::time_point deadline) {
    constexpr const char* late = "no connection to the upstream within 2 seconds";
    wait_until(fd, SO_SNDTIMEO, deadline, late);
    if (::connect(fd, upstream.data(), static_cast<socklen_t>(upstream.size())) == 0) {
        return;
    }
    stop_if_asked();
    // What a connect that ran out of SO_SNDTIMEO says.
    if (errno == EINPROGRESS) {
        throw upstream_timeout(late);
    }
    throw_system_error("connect");
}

// RFC 7766 8: the length and the message in one write, so in one segment.
void send_until(int fd, const message_view& query, clock::time_point deadline) {
    const std::size_t size = query.size();
    if (size > DATAGRAM_CAPACITY) {
        throw std::length_error("a query of " + std::to_string(size) + " bytes has no TCP length");
    }
    const auto prefix = length_prefix(size);
    std::vector<unsigned char> framed(prefix.begin(), prefix.end());
    framed.insert(framed.end(), query.data(), query.data() + size);
    for (std::size_t sent = 0; sent < framed.size();) {
        wait_until(fd, SO_SNDTIMEO, deadline, "the upstream took no query within 2 seconds");
        const ssize_t n = ::send(fd, framed.data() + sent, framed.size() - sent, MSG_NOSIGNAL);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        stop_if_asked();
        if (errno != EAGAIN && errno != EINTR) {
            throw_system_error("send");
        }
    }
}

// Whether the stream holds more bytes now, behind the response taken.
bool more_follows(int fd) {
    unsigned char byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) > 0;
}

message_view receive_until(int fd, const message_view& query, std::span<unsigned char> response,
                           clock::time_point deadline) {
    message_framer in;
    for (;;) {
        if (const auto message = in.message()) {
            if (!answers_query(query, message_view(*message))) {
                in.pop();
                continue;
            }
            if (in.held() > message_framer::PREFIX + message->size() || more_follows(fd)) {
                throw std::runtime_error("more bytes follow the response than its length says");
            }
            std::copy(message->begin(), message->end(), response.begin());
            return message_view(response.data(), message->size());
        }
        wait_until(fd, SO_RCVTIMEO, deadline, "no response from the upstream within 2 seconds");
        const auto room = in.room();
        const ssize_t n = ::recv(fd, room.data(), room.size(), 0);
        if (n > 0) {
            in.received(static_cast<std::size_t>(n));
        } else if (n == 0) {
            throw std::runtime_error(in.started()
                                         ? "the upstream closed the connection inside its response"
                                         : "the upstream closed the connection without a response");
        } else {
            stop_if_asked();
            // EAGAIN: the wait ran out; the deadline says so next.
            if (errno != EAGAIN && errno != EINTR) {
                throw_system_error("recv");
            }
        }
    }
}

}  // namespace

message_view exchange_over_tcp(const asio::ip::address& upstream, const message_view& query,
                               std::span<unsigned char> response, exchange_source& sent_from) {
    const auto deadline = clock::now() + UPSTREAM_DEADLINE;
    const asio::ip::tcp::endpoint to(upstream, UPSTREAM_PORT);
    const unique_fd socket(checked(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), "socket"));
    connect_until(socket.get(), to, deadline);
    asio::ip::tcp::endpoint local;
    auto local_size = static_cast<socklen_t>(local.capacity());
    if (::getsockname(socket.get(), local.data(), &local_size) == 0) {
        local.resize(local_size);
        sent_from = {local.port()};
    }
    send_until(socket.get(), query, deadline);
    return receive_until(socket.get(), query, response, deadline);
}
