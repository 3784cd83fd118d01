/*
 * Keeps the accepted connections in one vector, each under the key its epoll events carry. An
 * event goes through handle() to the connection's read or write, and settle() then looks at the
 * front message and renews what epoll waits for. next_query() offers one parsed query, which stays
 * in place until answer() or take() drops it. Closing only marks a connection; sweep() or
 * make_room() erases it later, so pointers from find() last only until the vector changes.
 */
#include "tcp_clients.hpp"

#include <sys/epoll.h>

#include <algorithm>
#include <tuple>
#include <utility>

// Keys only count up: with a first_key of 10 the listener has 10 and the connections 11, 12 and so
// on. An event or reply that comes late for an erased connection then finds nothing, not a newer
// connection.
tcp_clients::tcp_clients(tcp_listener listener, epoll_set& waits, std::uint64_t first_key,
                         std::size_t most_open)
    : _listener(std::move(listener)),
      _waits(waits),
      _listener_key(first_key),
      _next_key(first_key + 1),
      _most_open(most_open) {
    _open.reserve(_most_open);
    _waits.add(_listener.fd(), EPOLLIN, _listener_key);
}

std::optional<accepted_connection> tcp_clients::accept() {
    accept_outcome taken = _listener.accept();
    if (taken.out_of_descriptors) {
        // The listener stays ready: the next turn takes the connection.
        make_room(clock::now());
    }
    return std::move(taken.connection);
}

void tcp_clients::adopt(accepted_connection taken, clock::time_point now) {
    if (_open.size() >= _most_open) {
        make_room(now);
    }
    const std::uint64_t key = _next_key++;
    // The record starts with the same EPOLLIN that epoll is given below, since update() compares
    // against it to tell whether a change is needed.
    _open.push_back(
        {tcp_connection(std::move(taken.socket), taken.from, now), key, EPOLLIN, std::nullopt});
    _waits.add(_open.back().connection.fd(), EPOLLIN, key);
}

tcp_clients::open_connection* tcp_clients::find(std::uint64_t key) {
    const auto it = std::find_if(_open.begin(), _open.end(),
                                 [key](const open_connection& o) { return o.key == key; });
    return it == _open.end() ? nullptr : &*it;
}

std::optional<dropped_message> tcp_clients::handle(std::uint64_t key, std::uint32_t events,
                                                   clock::time_point now) {
    open_connection* open = find(key);
    // Closed earlier in this turn.
    if (open == nullptr) {
        return std::nullopt;
    }
    tcp_connection& c = open->connection;
    // Nothing more is read or written here. The mark makes over() true, so due() asks for a turn
    // at once.
    if ((events & (EPOLLERR | EPOLLHUP)) != 0) {
        c.close();
        return std::nullopt;
    }
    if ((events & EPOLLOUT) != 0) {
        c.write(now);
    }
    if ((events & EPOLLIN) != 0) {
        c.read(now);
    }
    return settle(*open);
}

std::optional<dropped_message> tcp_clients::settle(open_connection& open) {
    std::optional<dropped_message> dropped = check_front(open);
    update(open);
    return dropped;
}

std::optional<dropped_message> tcp_clients::check_front(open_connection& open) {
    tcp_connection& c = open.connection;
    // Closed as soon as its length says so, not once its bytes have come.
    if (const auto length = c.announced(); length && *length < DNS_HEADER_END) {
        c.close();
        return dropped_message{"too short for a DNS header", *length, c.client()};
    }
    // Parsed already and not yet dropped, so it is not parsed again.
    if (open.query) {
        return std::nullopt;
    }
    // Also empty while a reply is unsent or too many queries are in flight; the settle() after a
    // later write or delivery looks again.
    const auto whole = c.query();
    if (!whole) {
        return std::nullopt;
    }
    const message_view message(*whole);
    if (!message.questions_readable()) {
        c.close();
        return dropped_message{"its question cannot be read", message.size(), c.client()};
    }
    open.query = message;
    return std::nullopt;
}

std::optional<tcp_query> tcp_clients::next_query() {
    for (std::size_t i = 0; i < _open.size(); ++i) {
        // With three open and _turn at 2, the search goes 2, 0, 1; if 0 has a query, the next
        // search starts at 1. The remainder also brings _turn back in range after connections were
        // erased.
        const std::size_t at = (_turn + i) % _open.size();
        open_connection& o = _open[at];
        // A parsed query may have to wait again: a reply delivered since may be partly unsent, or
        // the connection marked closed.
        if (o.query && o.connection.query()) {
            _turn = at + 1;
            return tcp_query{o.key, *o.query, o.connection.client()};
        }
    }
    return std::nullopt;
}

std::optional<dropped_message> tcp_clients::answer(std::uint64_t key,
                                                   std::span<const unsigned char> reply,
                                                   clock::time_point now) {
    open_connection* open = find(key);
    if (open == nullptr) {
        return std::nullopt;
    }
    // Cleared before the connection drops the bytes it was read from.
    open->query.reset();
    open->connection.answer(reply, now);
    // The next pipelined query may be held already, and the socket raises no event for bytes that
    // were read before.
    return settle(*open);
}

std::optional<dropped_message> tcp_clients::take(std::uint64_t key) {
    open_connection* open = find(key);
    if (open == nullptr) {
        return std::nullopt;
    }
    open->query.reset();
    open->connection.take();
    return settle(*open);
}

std::optional<dropped_message> tcp_clients::deliver(std::uint64_t key,
                                                    std::span<const unsigned char> reply,
                                                    clock::time_point now) {
    // Closed while its queries were in flight: their replies go nowhere.
    open_connection* open = find(key);
    if (open == nullptr) {
        return std::nullopt;
    }
    open->connection.deliver(reply, now);
    return settle(*open);
}

void tcp_clients::close(std::uint64_t key) {
    if (open_connection* open = find(key)) {
        open->connection.close();
    }
}

void tcp_clients::make_room(clock::time_point now) {
    // One that is over anyway makes room at no one's cost.
    const std::size_t before = _open.size();
    sweep(now);
    // The sweep alone may have made the room.
    if (_open.size() < before || _open.empty()) {
        return;
    }
    // Lowest first: no query answered lately, idle, silent longest.
    const auto order = [now](const open_connection& o) {
        // False sorts before true: an idle connection with no recent answer gives (false, false,
        // heard), a busy one (false, true, heard), and a recently answered one starts with true,
        // so it goes last.
        const tcp_connection& c = o.connection;
        return std::tuple(c.answered_since(now - tcp_connection::IDLE_TIMEOUT), !c.idle(now),
                          c.last_heard());
    };
    _open.erase(std::min_element(
        _open.begin(), _open.end(),
        [&](const open_connection& a, const open_connection& b) { return order(a) < order(b); }));
}

void tcp_clients::update(open_connection& open) {
    const std::uint32_t events = open.connection.events();
    // Spares a system call when the wanted events are the same as before.
    if (events != open.events) {
        _waits.change(open.connection.fd(), events, open.key);
        open.events = events;
    }
}

void tcp_clients::sweep(clock::time_point now) {
    // No call takes the socket out of _waits: epoll forgets it once its last descriptor is closed.
    std::erase_if(_open, [now](const open_connection& o) { return o.connection.over(now); });
}

std::optional<tcp_clients::clock::time_point> tcp_clients::due(bool taking) const {
    const auto now = clock::now();
    std::optional<clock::time_point> due;
    for (const open_connection& o : _open) {
        if (o.connection.over(now)) {
            return now;
        }
        const auto d = o.connection.deadline();
        // No deadline means a whole message waits or only replies in flight are awaited. A waiting
        // query needs a turn now, but only while the relay takes queries; otherwise the loop would
        // wake again and again for nothing.
        if (!d) {
            if (taking && o.query && o.connection.query()) {
                return now;
            }
            continue;
        }
        if (!due || *d < *due) {
            due = d;
        }
    }
    return due;
}
