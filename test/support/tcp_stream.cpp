/*
 * Opens, accepts and uses TCP connections on blocking sockets. Reads and accepts first poll until
 * a deadline, so the blocking call that follows finds something to take. receive_message is built
 * from two calls of receive under one time limit, and accept hands its new descriptor to a
 * tcp_stream.
 */
#include "tcp_stream.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "tavrin_dns/system_call.hpp"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Waits for `events` on `fd` until `deadline`; false when it passes first. A
// deadline already past still finds what is there.
bool ready(int fd, short events, steady_clock::time_point deadline) {
    // Rounded up, so 0.4 ms left polls for 1 ms and not for 0. A negative value is raised to 0
    // below, because poll would wait without limit on it.
    const auto left = std::chrono::ceil<milliseconds>(deadline - steady_clock::now()).count();
    pollfd pfd{fd, events, 0};
    return checked(::poll(&pfd, 1, static_cast<int>(std::max<long long>(left, 0))), "poll") > 0;
}

unique_fd connected(const endpoint& to, int receive_buffer) {
    unique_fd fd(checked(::socket(to.family(), SOCK_STREAM | SOCK_CLOEXEC, 0), "socket"));
    // Set before connect, since the handshake already announces the window; 0 keeps the system's
    // default.
    if (receive_buffer > 0) {
        checked(
            ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer),
            "setsockopt");
    }
    checked(::connect(fd.get(), to.data(), to.size()), ("connect to " + to.text()).c_str());
    return fd;
}

// getsockname and getpeername have the same signature, so either can be passed as `get`.
endpoint name_of(int fd, int (*get)(int, sockaddr*, socklen_t*)) {
    sockaddr_storage address{};
    socklen_t size = sizeof(address);
    checked(get(fd, reinterpret_cast<sockaddr*>(&address), &size), "getsockname");
    return endpoint(address);
}

}  // namespace

tcp_stream::tcp_stream(const endpoint& to, int receive_buffer)
    : fd_(connected(to, receive_buffer)) {}

void tcp_stream::send(const bytes& data) const {
    // The kernel may take only part of the data, so each round goes on from `sent`. MSG_NOSIGNAL
    // turns a closed peer into an error instead of a SIGPIPE that would kill the test program.
    for (std::size_t sent = 0; sent < data.size();) {
        sent += static_cast<std::size_t>(
            checked(static_cast<int>(
                        ::send(fd_.get(), data.data() + sent, data.size() - sent, MSG_NOSIGNAL)),
                    "send"));
    }
}

bytes tcp_stream::receive(std::size_t count, milliseconds timeout) const {
    // One deadline for the whole call: bytes trickling in do not extend it.
    const auto deadline = steady_clock::now() + timeout;
    bytes out(count);
    std::size_t got = 0;
    while (got < count) {
        if (!ready(fd_.get(), POLLIN, deadline)) {
            throw std::runtime_error("only " + std::to_string(got) + " of " +
                                     std::to_string(count) + " bytes came within " +
                                     std::to_string(timeout.count()) + " ms");
        }
        const auto n =
            checked(static_cast<int>(::recv(fd_.get(), out.data() + got, count - got, 0)), "recv");
        // Zero is the end of the stream; the buffer is then cut to what came.
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

bytes tcp_stream::receive_message(milliseconds timeout) const {
    const auto deadline = steady_clock::now() + timeout;
    const bytes prefix = receive(2, timeout);
    if (prefix.size() < 2) {
        throw std::runtime_error("the stream ended before a message");
    }
    // Big-endian: 0x01 0x2C announces 300 bytes. A length of 0 gives an empty message without
    // another wait.
    const std::size_t length = static_cast<std::size_t>(prefix[0] << 8 | prefix[1]);
    const auto left = std::chrono::ceil<milliseconds>(deadline - steady_clock::now());
    bytes message = receive(length, std::max(left, milliseconds{1}));
    if (message.size() < length) {
        throw std::runtime_error("the stream ended inside a message");
    }
    return message;
}

bool tcp_stream::closed_within(milliseconds timeout) const {
    if (!ready(fd_.get(), POLLIN, steady_clock::now() + timeout)) {
        return false;
    }
    unsigned char byte = 0;
    // poll also reports a socket readable at its end, so only recv can tell: 0 is a close, 1 means
    // data came first and the answer is false. That byte is then gone from the stream.
    const auto n = ::recv(fd_.get(), &byte, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

void tcp_stream::shut_down_sending() const {
    // Only sending ends; replies can still be received.
    checked(::shutdown(fd_.get(), SHUT_WR), "shutdown");
}

endpoint tcp_stream::local() const {
    return name_of(fd_.get(), ::getsockname);
}

endpoint tcp_stream::remote() const {
    return name_of(fd_.get(), ::getpeername);
}

tcp_server_socket::tcp_server_socket(const endpoint& local)
    : fd_(checked(::socket(local.family(), SOCK_STREAM | SOCK_CLOEXEC, 0), "socket")) {
    const int on = 1;
    // Must precede bind: it lets a port be taken again while old connections on it are in
    // TIME_WAIT.
    checked(::setsockopt(fd_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on), "setsockopt");
    checked(::bind(fd_.get(), local.data(), local.size()), "bind");
    checked(::listen(fd_.get(), 64), "listen");
}

bool tcp_server_socket::wait(milliseconds timeout) const {
    return ready(fd_.get(), POLLIN, steady_clock::now() + timeout);
}

tcp_stream tcp_server_socket::accept(milliseconds timeout) const {
    if (!wait(timeout)) {
        throw std::runtime_error("no connection came within " + std::to_string(timeout.count()) +
                                 " ms");
    }
    // Close-on-exec is not inherited from the listening socket, so it is asked for again.
    return tcp_stream(
        unique_fd(checked(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC), "accept4")));
}
