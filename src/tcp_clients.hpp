#pragma once

#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "epoll_set.hpp"
#include "tcp_connection.hpp"
#include "tcp_listener.hpp"

class relay;

// The relay's TCP side: the listening socket and the connections it took,
// waited for in the loop's epoll_set with the other sockets, and served one
// query a turn, connection after connection, so that no client holds the
// loop beyond the query being served.
class tcp_clients {
  public:
    using clock = std::chrono::steady_clock;

    // The connections open at once; a new one closes the one that has been
    // idle longest, or the least active when none is idle.
    static constexpr std::size_t MOST_OPEN = 128;

    // Takes `listener`'s connections and waits in `waits` under keys from `first_key` up.
    tcp_clients(tcp_listener listener, epoll_set& waits, std::uint64_t first_key);

    // Whether the events of `key` are its own.
    bool owns(std::uint64_t key) const { return key >= _listener_key; }
    // Takes what `events` says of the socket with `key`: a connection to
    // accept, a query's bytes, room for a reply. A message too short to be a
    // DNS message closes its connection through the relay's drop path.
    void handle(std::uint64_t key, std::uint32_t events, relay& queries, clock::time_point now);
    // Closes the connections that are over, then serves the next
    // connection's query, if one waits. One whose message is dropped is
    // closed.
    void serve(relay& queries);
    // When serve() has something to do: now while a query waits or a
    // connection is over.
    std::optional<clock::time_point> due() const;

  private:
    struct open_connection {
        tcp_connection connection;
        std::uint64_t key;
        std::uint32_t events;  // what waits asks for now
    };

    // Takes a waiting connection, closing it at once when the relay does not
    // serve its client.
    void accept(clock::time_point now, relay& queries);
    // Closes `c` through the relay's drop path when its front message is too
    // short to be a DNS message.
    static void drop_if_short(tcp_connection& c, relay& queries);
    void make_room();
    // Asks `waits` for what the connection waits for now.
    void update(open_connection& open);
    // Closes the connections that are over.
    void sweep(clock::time_point now);

    tcp_listener _listener;
    epoll_set& _waits;
    std::uint64_t _listener_key;
    std::uint64_t _next_key;
    std::vector<open_connection> _open;
    std::size_t _turn = 0;  // where the next search for a query starts
};
