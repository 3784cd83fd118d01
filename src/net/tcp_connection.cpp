/*
 * Moves one client's bytes both ways without blocking, and judges by timestamps when the
 * connection must end. read() fills the framer, query() shows the front message, and take() with a
 * later deliver(), or answer() for both at once, trades it for a reply. What the socket does not
 * accept stays in _out for write(). Errors only set _failed; the owner asks over() and destroys
 * the object.
 */
#include "tcp_connection.hpp"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>

namespace {

// Nothing waits: the socket is non-blocking, and a signal cuts no call.
bool would_wait() {
    return errno == EAGAIN || errno == EINTR;
}

}  // namespace

tcp_connection::tcp_connection(unique_fd socket, const peer& from, clock::time_point now)
    : _socket(std::move(socket)), _client(from), _accepted(now), _active(now), _last_read(now) {}

void tcp_connection::read(clock::time_point now) {
    const auto room = _in.room();
    // A recv into an empty span would return 0 and look like the client's end.
    if (room.empty() || _ended) {
        return;
    }
    const ssize_t n = ::recv(fd(), room.data(), room.size(), 0);
    if (n > 0) {
        // Only the first bytes of a message start its clock: begun at 0 s with more at 1.5 s, it
        // is still due at 2 s.
        if (_in.held() == 0) {
            _message_since = now;
        }
        _in.received(static_cast<std::size_t>(n));
        _active = _last_read = now;
    } else if (n == 0) {
        _ended = true;
    } else if (!would_wait()) {
        _failed = true;
    }
}

void tcp_connection::write(clock::time_point now) {
    while (reply_waiting()) {
        const ssize_t n = ::send(fd(), _out.data() + _sent, _out.size() - _sent, MSG_NOSIGNAL);
        if (n < 0) {
            _failed = !would_wait();
            return;
        }
        _sent += static_cast<std::size_t>(n);
        _active = now;
    }
    // Reached only when all is sent, so reply_waiting() is false from here.
    _out.clear();
    _sent = 0;
}

std::optional<std::span<const unsigned char>> tcp_connection::query() const {
    // Holding the next query back while a reply is unsent keeps a client that does not read from
    // piling up replies.
    if (reply_waiting() || _failed || _in_flight == MOST_IN_FLIGHT) {
        return std::nullopt;
    }
    return _in.message();
}

void tcp_connection::take() {
    _in.pop();
    // What is held of the next message came with the last read at the latest.
    _message_since = _last_read;
    ++_in_flight;
}

void tcp_connection::deliver(std::span<const unsigned char> reply, clock::time_point now) {
    // Each call needs a take() before it, or the unsigned count would wrap below zero.
    --_in_flight;
    _answered = now;
    if (_failed) {
        return;
    }
    if (!reply_waiting()) {
        send_reply(reply, now);
        return;
    }
    // Behind the replies the client has not taken yet.
    const auto prefix = length_prefix(reply.size());
    _out.insert(_out.end(), prefix.begin(), prefix.end());
    _out.insert(_out.end(), reply.begin(), reply.end());
    write(now);
}

void tcp_connection::answer(std::span<const unsigned char> reply, clock::time_point now) {
    take();
    deliver(reply, now);
}

void tcp_connection::send_reply(std::span<const unsigned char> reply, clock::time_point now) {
    // RFC 7766 8: the length and the reply in one write.
    const std::size_t size = reply.size();
    auto prefix = length_prefix(size);
    iovec parts[2] = {{prefix.data(), prefix.size()},
                      {const_cast<unsigned char*>(reply.data()), size}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    // MSG_NOSIGNAL turns a client that is gone into an EPIPE error instead of a SIGPIPE.
    ssize_t n = ::sendmsg(fd(), &message, MSG_NOSIGNAL);
    if (n < 0) {
        if (!would_wait()) {
            _failed = true;
            return;
        }
        n = 0;
    }
    _active = now;
    const auto taken = static_cast<std::size_t>(n);
    if (taken == prefix.size() + size) {
        return;
    }
    // The rest waits here, for write().
    _out.assign(prefix.begin() + static_cast<std::ptrdiff_t>(std::min(taken, prefix.size())),
                prefix.end());
    // Of a 100-byte reply, 102 with its length, 40 taken leave from at 38 and 62 bytes to keep.
    // With 1 taken, from is 0 and the second length byte goes ahead of the whole reply.
    const std::size_t from = taken > prefix.size() ? taken - prefix.size() : 0;
    _out.insert(_out.end(), reply.begin() + static_cast<std::ptrdiff_t>(from), reply.end());
    _sent = 0;
    _reply_since = now;
}

bool tcp_connection::idle(clock::time_point now) const {
    return _in.held() == 0 && _in_flight == 0 && !reply_waiting() &&
           now >= _accepted + MESSAGE_DEADLINE;
}

bool tcp_connection::over(clock::time_point now) const {
    if (_failed) {
        return true;
    }
    // A client that has sent its last byte is answered what came whole.
    if (_ended && !reply_waiting() && !_in.message() && _in_flight == 0) {
        return true;
    }
    const auto due = deadline();
    return due && now >= *due;
}

std::optional<tcp_connection::clock::time_point> tcp_connection::deadline() const {
    // Counts from when send_reply() set a rest aside; partial writes do not extend it.
    if (reply_waiting()) {
        return _reply_since + REPLY_DEADLINE;
    }
    // The client has done its part and the relay must act, so no clock runs against the client.
    if (_in.message()) {
        return std::nullopt;
    }
    if (_in.held() != 0) {
        return _message_since + MESSAGE_DEADLINE;
    }
    // The exchanges' own deadlines bound the wait for their replies.
    if (_in_flight != 0) {
        return std::nullopt;
    }
    return _active + IDLE_TIMEOUT;
}

std::uint32_t tcp_connection::events() const {
    std::uint32_t events = 0;
    // With a whole message held, further bytes stay in the socket and TCP slows the client down.
    // After the end, the socket would stay readable and wake the loop for nothing.
    if (!_ended && !_in.message()) {
        events |= EPOLLIN;
    }
    if (reply_waiting()) {
        events |= EPOLLOUT;
    }
    return events;
}
