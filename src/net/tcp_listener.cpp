#include "tcp_listener.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <system_error>

#include "endpoint_text.hpp"
#include "tavrin_dns/system_call.hpp"

namespace {

// Connections that completed their handshake and wait to be accepted.
constexpr int BACKLOG = 128;

// Whether the connection on `socket` came over IPv4: its local address is
// IPv4, or IPv4-mapped on a socket of IPv6. Its peer's address cannot tell,
// since an IPv6 packet may claim a source of ::ffff:a.b.c.d. When the local
// address cannot be read, it did not.
bool came_over_ipv4(int socket) {
    asio::ip::tcp::endpoint local;
    auto size = static_cast<socklen_t>(local.capacity());
    if (::getsockname(socket, local.data(), &size) != 0) {
        return false;
    }
    local.resize(size);
    const asio::ip::address address = local.address();
    return address.is_v4() || address.to_v6().is_v4_mapped();
}

}  // namespace

tcp_listener::tcp_listener(const asio::ip::tcp::endpoint& local) {
    const auto failed = [&](const char* what) {
        // Read before the text is made, which may set errno itself.
        const int error = errno;
        return system_failure(error, std::string(what) + ' ' + describe_endpoint(local) + " over TCP");
    };
    // As for UDP, IPV6_V6ONLY is left as it is, so "::" takes IPv4 clients.
    _socket = unique_fd(
        ::socket(local.protocol().family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!_socket) {
        throw failed("socket");
    }
    // A restart binds while connections of the last run are in TIME_WAIT.
    const int on = 1;
    if (::setsockopt(fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        throw failed("setsockopt");
    }
    if (::bind(fd(), local.data(), static_cast<socklen_t>(local.size())) != 0) {
        throw failed("bind");
    }
    if (::listen(fd(), BACKLOG) != 0) {
        throw failed("listen");
    }
}

tcp_listener::tcp_listener(unique_fd listening) : _socket(std::move(listening)) {
    // As its own: a connection reset before accept4 takes it must not hold the loop.
    const int flags = ::fcntl(fd(), F_GETFL);
    if (flags < 0 || ::fcntl(fd(), F_SETFL, flags | O_NONBLOCK) != 0) {
        throw_system_error("fcntl of the passed TCP socket");
    }
}

accept_outcome tcp_listener::accept() {
    asio::ip::tcp::endpoint from;
    for (;;) {
        auto size = static_cast<socklen_t>(from.capacity());
        unique_fd socket(::accept4(fd(), from.data(), &size, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (socket) {
            from.resize(size);
            // Each reply goes out in one write; pipelined replies must not
            // wait for the acknowledgement of the one before.
            const int on = 1;
            ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            const peer client(client_address(from.address(), came_over_ipv4(socket.get())),
                              from.port(), transport::tcp);
            return {accepted_connection{std::move(socket), client}};
        }
        switch (errno) {
            case EAGAIN:
                return {};
            case EMFILE:
            case ENFILE:
            case ENOBUFS:
            case ENOMEM:
                return {std::nullopt, true};
            // accept(2): errors of the new connection itself, and a signal.
            case ECONNABORTED:
            case EINTR:
            case EPROTO:
            case ENETDOWN:
            case ENOPROTOOPT:
            case EHOSTDOWN:
            case ENONET:
            case EHOSTUNREACH:
            case EOPNOTSUPP:
            case ENETUNREACH:
            case EPERM:
                continue;
            default:
                throw_system_error("accept4");
        }
    }
}
