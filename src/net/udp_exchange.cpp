#include "udp_exchange.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>

#include "response_match.hpp"
#include "socket_deadline.hpp"
#include "stop_signals.hpp"
#include "tavrin_dns/system_call.hpp"
#include "tavrin_dns/unique_fd.hpp"

message_view exchange_over_udp(const asio::ip::address& upstream, const message_view& query,
                               std::span<unsigned char> response, exchange_source& sent_from) {
    const auto deadline = std::chrono::steady_clock::now() + UPSTREAM_DEADLINE;
    const asio::ip::udp::endpoint receiver_endpoint(upstream, UPSTREAM_PORT);
    // A fresh socket, so a fresh source port, for every query (RFC 5452 10).
    const unique_fd socket(checked(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0), "socket"));
    if (::sendto(socket.get(), query.data(), query.size(), 0, receiver_endpoint.data(),
                 static_cast<socklen_t>(receiver_endpoint.size())) < 0) {
        throw_system_error("sendto");
    }
    asio::ip::udp::endpoint local;
    auto local_size = static_cast<socklen_t>(local.capacity());
    if (::getsockname(socket.get(), local.data(), &local_size) == 0) {
        local.resize(local_size);
        sent_from = {local.port()};
    }

    for (;;) {
        if (!give_up_at(socket.get(), SO_RCVTIMEO, deadline)) {
            throw upstream_timeout("no response from the upstream within 2 seconds");
        }
        asio::ip::udp::endpoint sender_endpoint;
        auto sender_size = static_cast<socklen_t>(sender_endpoint.capacity());
        const ssize_t received = ::recvfrom(socket.get(), response.data(), response.size(), 0,
                                            sender_endpoint.data(), &sender_size);
        if (received < 0) {
            if (errno == EINTR && stop_signals::stop_requested()) {
                throw upstream_stopped("the relay is stopping");
            }
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            throw_system_error("recvfrom");
        }
        sender_endpoint.resize(sender_size);
        const message_view answer(response.data(), static_cast<std::size_t>(received));
        if (sender_endpoint == receiver_endpoint && answers_query(query, answer)) {
            return answer;
        }
    }
}
