#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "epoll_set.hpp"
#include "message_view.hpp"
#include "peer.hpp"
#include "tcp_connection.hpp"
#include "tcp_listener.hpp"

// A message taken off a stream that cannot be a DNS message: its connection
// is closed, since the stream has lost its boundaries (RFC 7766 8).
struct dropped_message {
    const char* why;
    std::size_t size;
    peer from;
};

// A whole query waiting on a connection, read once as it came.
struct tcp_query {
    std::uint64_t key;
    message_view message;
    peer from;
};

// The relay's TCP side: the listening socket and the connections it took,
// waited for in the loop's epoll_set with the other sockets, their queries
// taken one a turn, connection after connection, so that no client holds
// the loop beyond the query being served.
class tcp_clients {
  public:
    using clock = std::chrono::steady_clock;

    // The connections open at once; a new one closes another (make_room).
    static constexpr std::size_t MOST_OPEN = 128;

    // Takes `listener`'s connections and waits in `waits` under keys from
    // `first_key` up; at most `most_open` at once, fewer where the
    // descriptors do not allow MOST_OPEN.
    tcp_clients(tcp_listener listener, epoll_set& waits, std::uint64_t first_key,
                std::size_t most_open = MOST_OPEN);

    // Whether the events of `key` are its own, and whether they are the listener's.
    bool owns(std::uint64_t key) const { return key >= _listener_key; }
    bool is_listener(std::uint64_t key) const { return key == _listener_key; }
    // The next connection waiting to be accepted, if one does. When no
    // descriptor is left for it, one connection is closed to make room.
    std::optional<accepted_connection> accept();
    // Serves `taken` from now on, closing another when the most are open.
    void adopt(accepted_connection taken, clock::time_point now);
    // Takes what `events` says of the connection with `key`: a query's bytes,
    // room for a reply. Returns the message that closed it, if one did.
    std::optional<dropped_message> handle(std::uint64_t key, std::uint32_t events,
                                          clock::time_point now);
    // The next connection's whole query, if one waits; the search starts
    // behind the connection served last.
    std::optional<tcp_query> next_query();
    // Sends `reply` to the query of the connection with `key` and takes it
    // off; returns the message behind it that closed the connection, if one
    // did. So do take() and deliver().
    std::optional<dropped_message> answer(std::uint64_t key, std::span<const unsigned char> reply,
                                          clock::time_point now);
    // Takes the query of the connection with `key` off it, its bytes gone
    // with its exchange; deliver() sends its reply once it comes.
    std::optional<dropped_message> take(std::uint64_t key);
    std::optional<dropped_message> deliver(std::uint64_t key, std::span<const unsigned char> reply,
                                           clock::time_point now);
    // Closes the connection with `key`.
    void close(std::uint64_t key);
    // Closes the connections that are over as of `now`.
    void sweep(clock::time_point now);
    // When there is something to do: now while a connection is over or,
    // when the relay is `taking` queries, while a query waits; else the
    // earliest deadline.
    std::optional<clock::time_point> due(bool taking) const;

  private:
    struct open_connection {
        tcp_connection connection;
        std::uint64_t key;
        std::uint32_t events;  // what waits asks for now
        // The front message, once whole and taken as a DNS message.
        std::optional<message_view> query;
    };

    open_connection* find(std::uint64_t key);
    // Looks at the front message: one too short to be a DNS message closes
    // the connection as soon as its length says so; a whole one is read once
    // the reply before it is written, and closes it when it is no DNS message.
    static std::optional<dropped_message> check_front(open_connection& open);
    // After a change to a connection: check_front(), then update().
    std::optional<dropped_message> settle(open_connection& open);
    // Closes one connection: one that is over if any is; else, of those
    // that had no query answered within the idle timeout (ahead of any that
    // had), an idle one, else the one whose client has been silent longest.
    // A flood of connections that send a byte or nothing then closes its own
    // oldest first, not a client that talks or has just connected.
    void make_room(clock::time_point now);
    // Asks `waits` for what the connection waits for now.
    void update(open_connection& open);

    tcp_listener _listener;
    epoll_set& _waits;
    std::uint64_t _listener_key;
    std::uint64_t _next_key;
    std::size_t _most_open;
    std::vector<open_connection> _open;
    std::size_t _turn = 0;  // where the next search for a query starts
};
