/*
 * Sends one query to the upstream from a non-blocking datagram socket and picks its answer out of
 * whatever arrives there. The constructor sends at once, so a constructed exchange already has its
 * query on the way. advance() then reads until it finds the answer or the socket runs dry, and can
 * be called again after it returned nothing.
 */
#include "udp_exchange.hpp"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>

#include "response_match.hpp"
#include "tavrin_dns/system_call.hpp"

udp_exchange::udp_exchange(const asio::ip::address& upstream, const message_view& query)
    : _socket(checked(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0), "socket")),
      _upstream(upstream, UPSTREAM_PORT),
      _query(query) {
    resend();
}

std::uint32_t udp_exchange::events() const {
    return EPOLLIN;
}

void udp_exchange::resend() const {
    if (::sendto(fd(), _query.data(), _query.size(), 0, _upstream.data(),
                 static_cast<socklen_t>(_upstream.size())) < 0) {
        throw_system_error("sendto");
    }
}

std::optional<message_view> udp_exchange::advance(std::span<unsigned char> buffer) const {
    for (;;) {
        asio::ip::udp::endpoint sender;
        auto sender_size = static_cast<socklen_t>(sender.capacity());
        const ssize_t received =
            ::recvfrom(fd(), buffer.data(), buffer.size(), 0, sender.data(), &sender_size);
        if (received < 0) {
            // The queue is empty, so control goes back to the caller's wait.
            if (errno == EAGAIN) {
                return std::nullopt;
            }
            if (errno == EINTR) {
                continue;
            }
            throw_system_error("recvfrom");
        }
        sender.resize(sender_size);
        // The bytes stay in the caller's buffer; the next datagram read overwrites a discarded
        // one.
        const message_view answer(buffer.data(), static_cast<std::size_t>(received));
        if (sender == _upstream && answers_query(_query, answer)) {
            return answer;
        }
    }
}
