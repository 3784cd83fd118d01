/*
 * Runs one query over its own TCP connection as a state machine that only moves forward:
 * connecting, sending, receiving. The constructor frames the query and starts the connect; the
 * caller then waits on fd() for events() and calls advance() until it gives a response. Progress
 * is kept in _stage, _sent and the framer, so a call that stops early is resumed by the next.
 * Failures are thrown, and an empty result means only that more waiting is needed.
 */
#include "tcp_exchange.hpp"

#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>

#include "response_match.hpp"
#include "tavrin_dns/system_call.hpp"

namespace {

// The query behind its length, or a refusal of one that has none.
std::vector<unsigned char> framed(const message_view& query) {
    const std::size_t size = query.size();
    // Two length bytes can say 65535 at most.
    if (size > DATAGRAM_CAPACITY) {
        throw std::length_error("a query of " + std::to_string(size) + " bytes has no TCP length");
    }
    const auto prefix = length_prefix(size);
    std::vector<unsigned char> bytes(prefix.size() + size);
    std::copy(prefix.begin(), prefix.end(), bytes.begin());
    std::copy(query.data(), query.data() + size, bytes.begin() + prefix.size());
    return bytes;
}

// Whether the stream holds more bytes now, behind the response taken.
bool more_follows(int fd) {
    unsigned char byte = 0;
    // An end of stream gives 0 and an empty socket -1, so both count as nothing more. A byte read
    // here is lost, which does not matter, as the exchange is then refused.
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) > 0;
}

}  // namespace

tcp_exchange::tcp_exchange(const asio::ip::address& upstream, const message_view& query)
    : _query(query), _framed(framed(query)) {
    _socket = unique_fd(
        checked(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0), "socket"));
    const asio::ip::tcp::endpoint to(upstream, UPSTREAM_PORT);
    // A connect may succeed at once; otherwise EINPROGRESS leaves the stage at connecting, and the
    // socket turns writable when the outcome is known.
    if (::connect(fd(), to.data(), static_cast<socklen_t>(to.size())) == 0) {
        _stage = stage::sending;
    } else if (errno != EINPROGRESS) {
        throw_system_error("connect");
    }
}

std::uint32_t tcp_exchange::events() const {
    return _stage == stage::receiving ? EPOLLIN : EPOLLOUT;
}

const char* tcp_exchange::late() const {
    switch (_stage) {
        case stage::connecting:
            return "no connection to the upstream within 2 seconds";
        case stage::sending:
            return "the upstream took no query within 2 seconds";
        case stage::receiving:
            break;
    }
    return "no response from the upstream within 2 seconds";
}

std::optional<message_view> tcp_exchange::advance(std::span<unsigned char> buffer) {
    // Separate ifs, so that a stage that completes lets the next run in the same call: the wakeup
    // that ends the connect also sends the query. A stage that is blocked stays as it is, and the
    // later ones are passed over.
    if (_stage == stage::connecting) {
        finish_connect();
    }
    if (_stage == stage::sending) {
        send_query();
    }
    return _stage == stage::receiving ? receive(buffer) : std::nullopt;
}

void tcp_exchange::finish_connect() {
    int error = 0;
    socklen_t size = sizeof error;
    // The outcome of a non-blocking connect is kept on the socket, not in errno.
    checked(::getsockopt(fd(), SOL_SOCKET, SO_ERROR, &error, &size), "getsockopt");
    if (error == EINPROGRESS) {
        return;
    }
    if (error != 0) {
        throw system_failure(error, "connect");
    }
    _stage = stage::sending;
}

void tcp_exchange::send_query() {
    while (_sent < _framed.size()) {
        // If 30 of 42 bytes go out, the next call starts at byte 30.
        const ssize_t n = ::send(fd(), _framed.data() + _sent, _framed.size() - _sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                return;
            }
            throw_system_error("send");
        }
        _sent += static_cast<std::size_t>(n);
    }
    _stage = stage::receiving;
}

std::optional<message_view> tcp_exchange::receive(std::span<unsigned char> buffer) {
    for (;;) {
        // Looked at before any recv, since one read may have brought a skipped message and the
        // right one behind it.
        if (const auto message = _in.message()) {
            if (!answers_query(_query, message_view(*message))) {
                _in.pop();
                continue;
            }
            // For a 100-byte response, 102 bytes held is exact and 103 is too many. The second
            // test looks for bytes still in the socket.
            if (_in.held() > message_framer::PREFIX + message->size() || more_follows(fd())) {
                throw std::runtime_error("more bytes follow the response than its length says");
            }
            // The buffer must be at least as long as the message. The view returned is made over
            // it, not over the framer's bytes.
            std::copy(message->begin(), message->end(), buffer.begin());
            return message_view(buffer.data(), message->size());
        }
        const auto room = _in.room();
        const ssize_t n = ::recv(fd(), room.data(), room.size(), 0);
        if (n > 0) {
            _in.received(static_cast<std::size_t>(n));
        } else if (n == 0) {
            throw std::runtime_error(_in.started()
                                         ? "the upstream closed the connection inside its response"
                                         : "the upstream closed the connection without a response");
        } else if (errno == EAGAIN || errno == EINTR) {
            return std::nullopt;
        } else {
            throw_system_error("recv");
        }
    }
}
