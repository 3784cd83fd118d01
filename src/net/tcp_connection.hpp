#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "message_framer.hpp"
#include "peer.hpp"
#include "tavrin_dns/unique_fd.hpp"

// One client's TCP connection: its queries in, its replies out, and when it
// is to close. Nothing on it waits: reads and writes take what the socket
// has at once. What it holds is bounded: one query being framed (with what
// came behind it in the same read), and the replies the client has not
// taken: one, or with queries in flight at most one a query in flight.
class tcp_connection {
  public:
    using clock = std::chrono::steady_clock;

    // RFC 7766 6.2.3: closed when nothing has come or gone for this long.
    static constexpr clock::duration IDLE_TIMEOUT = std::chrono::seconds{10};
    // Closed when a message that has begun has not come whole within this.
    static constexpr clock::duration MESSAGE_DEADLINE = std::chrono::seconds{2};
    // Closed when the client has not taken a reply whole within this.
    static constexpr clock::duration REPLY_DEADLINE = std::chrono::seconds{10};
    // Queries of one connection in flight at once (RFC 7766 6.2.1.1: a
    // client's pipelined queries are served concurrently).
    static constexpr std::size_t MOST_IN_FLIGHT = 16;

    tcp_connection(unique_fd socket, const peer& from, clock::time_point now);

    int fd() const { return _socket.get(); }
    const peer& client() const { return _client; }

    // Takes what the socket holds, as far as the framer has room.
    void read(clock::time_point now);
    // Writes what the client has not taken of its reply.
    void write(clock::time_point now);
    // The length of the front message, once its prefix has come.
    std::optional<std::size_t> announced() const { return _in.announced(); }
    // The query to serve next: the front message, whole, once the reply
    // before it is written, and while fewer than MOST_IN_FLIGHT are.
    std::optional<std::span<const unsigned char>> query() const;
    // Sends `reply` to the query that query() gave and drops that query; what
    // the socket does not take at once waits for write().
    void answer(std::span<const unsigned char> reply, clock::time_point now);
    // Drops the query that query() gave, whose bytes went with its exchange;
    // its reply comes by deliver(), in whatever order the answers come
    // (RFC 7766 7), each behind its length.
    void take();
    void deliver(std::span<const unsigned char> reply, clock::time_point now);
    // Marks it for closing.
    void close() { _failed = true; }

    // Whether it is to be closed: the client closed it and nothing is left
    // to answer, it failed, or its deadline passed (as of `now`).
    bool over(clock::time_point now) const;
    // When it is over if nothing comes or goes; none while a query waits.
    std::optional<clock::time_point> deadline() const;
    // Whether it holds nothing (no message begun, no query in flight, no
    // reply waiting) as of `now`; one just accepted is not idle before its
    // first message deadline.
    bool idle(clock::time_point now) const;
    // The last time bytes came from the client, or its accept before any did.
    clock::time_point last_heard() const { return _last_read; }
    // Whether a query on it was answered at `since` or later.
    bool answered_since(clock::time_point since) const { return _answered && *_answered >= since; }
    // What to wait for on its socket: EPOLLIN, EPOLLOUT, both or neither.
    std::uint32_t events() const;

  private:
    bool reply_waiting() const { return _sent < _out.size(); }
    void send_reply(std::span<const unsigned char> reply, clock::time_point now);

    unique_fd _socket;
    peer _client;
    message_framer _in;
    std::vector<unsigned char> _out;  // the replies' bytes the socket has not taken yet
    std::size_t _sent = 0;
    std::size_t _in_flight = 0;
    clock::time_point _accepted;
    clock::time_point _active;
    clock::time_point _last_read;
    std::optional<clock::time_point> _answered;
    clock::time_point _message_since;
    clock::time_point _reply_since;
    bool _ended = false;  // the client sent its last byte
    bool _failed = false;
};
