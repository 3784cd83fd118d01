// The floor of the load runs: a forwarder that makes only the system calls
// of one exchange. It takes a query on port 5555 (IPv6 wildcard, as the relay
// does), sends it from a fresh socket to 127.0.0.1:53, waits at most 2 s for
// one datagram and sends that back unread. No checks, no logs.
//   bare_forwarder
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <cstdio>
#include <exception>

#include "tavrin_dns/system_call.hpp"
#include "tavrin_dns/unique_fd.hpp"

namespace {

std::array<unsigned char, 65535> query;
std::array<unsigned char, 65535> response;

}  // namespace

int main() try {
    const unique_fd listener(checked(::socket(AF_INET6, SOCK_DGRAM, 0), "socket"));
    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    local.sin6_port = htons(5555);
    local.sin6_addr = in6addr_any;
    checked(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local),
            "bind");
    sockaddr_in upstream{};
    upstream.sin_family = AF_INET;
    upstream.sin_port = htons(53);
    upstream.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const timeval deadline{2, 0};
    for (;;) {
        sockaddr_in6 client{};
        socklen_t client_size = sizeof client;
        const ssize_t asked = ::recvfrom(listener.get(), query.data(), query.size(), 0,
                                         reinterpret_cast<sockaddr*>(&client), &client_size);
        if (asked < 0) {
            continue;
        }
        const unique_fd exchange(::socket(AF_INET, SOCK_DGRAM, 0));
        if (!exchange ||
            ::setsockopt(exchange.get(), SOL_SOCKET, SO_RCVTIMEO, &deadline, sizeof deadline) < 0 ||
            ::sendto(exchange.get(), query.data(), static_cast<std::size_t>(asked), 0,
                     reinterpret_cast<const sockaddr*>(&upstream), sizeof upstream) < 0) {
            continue;
        }
        const ssize_t answered = ::recv(exchange.get(), response.data(), response.size(), 0);
        if (answered >= 0) {
            ::sendto(listener.get(), response.data(), static_cast<std::size_t>(answered), 0,
                     reinterpret_cast<const sockaddr*>(&client), client_size);
        }
    }
} catch (const std::exception& e) {
    std::fprintf(stderr, "bare_forwarder: %s\n", e.what());
    return 1;
}
