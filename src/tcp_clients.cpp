#include "tcp_clients.hpp"

#include <sys/epoll.h>

#include <algorithm>
#include <utility>

#include "relay.hpp"
#include "tcp_exchange.hpp"

tcp_clients::tcp_clients(tcp_listener listener, epoll_set& waits, std::uint64_t first_key)
    : _listener(std::move(listener)),
      _waits(waits),
      _listener_key(first_key),
      _next_key(first_key + 1) {
    _open.reserve(MOST_OPEN);
    _waits.add(_listener.fd(), EPOLLIN, _listener_key);
}

void tcp_clients::handle(std::uint64_t key, std::uint32_t events, relay& queries,
                         clock::time_point now) {
    if (key == _listener_key) {
        accept(now, queries);
        return;
    }
    const auto it = std::find_if(_open.begin(), _open.end(),
                                 [key](const open_connection& o) { return o.key == key; });
    // Closed earlier in this turn.
    if (it == _open.end()) {
        return;
    }
    tcp_connection& c = it->connection;
    if ((events & (EPOLLERR | EPOLLHUP)) != 0) {
        c.close();
        return;
    }
    if ((events & EPOLLOUT) != 0) {
        c.write(now);
    }
    if ((events & EPOLLIN) != 0) {
        c.read(now);
        drop_if_short(c, queries);
    }
    update(*it);
}

void tcp_clients::drop_if_short(tcp_connection& c, relay& queries) {
    // Closed as soon as its length says so, not once its bytes have come.
    if (const auto length = c.announced(); length && *length < DNS_HEADER_END) {
        queries.ignore("too short for a DNS header", *length, c.client());
        c.close();
    }
}

void tcp_clients::accept(clock::time_point now, relay& queries) {
    accept_outcome taken = _listener.accept();
    if (taken.out_of_descriptors) {
        // The listener stays ready: the next turn takes the connection.
        make_room();
        return;
    }
    if (!taken.connection) {
        return;
    }
    // Refused before it costs a place among the open connections.
    if (!queries.admits(taken.connection->from)) {
        return;
    }
    if (_open.size() == MOST_OPEN) {
        make_room();
    }
    const std::uint64_t key = _next_key++;
    _open.push_back(
        {tcp_connection(std::move(taken.connection->socket), taken.connection->from, now), key,
         EPOLLIN});
    _waits.add(_open.back().connection.fd(), EPOLLIN, key);
}

void tcp_clients::make_room() {
    if (_open.empty()) {
        return;
    }
    // Idle ones first, then the one whose last byte is oldest.
    const auto victim = std::min_element(
        _open.begin(), _open.end(), [](const open_connection& a, const open_connection& b) {
            const bool a_idle = a.connection.idle();
            const bool b_idle = b.connection.idle();
            if (a_idle != b_idle) {
                return a_idle;
            }
            return a.connection.last_active() < b.connection.last_active();
        });
    _open.erase(victim);
}

void tcp_clients::serve(relay& queries) {
    // Before the query, which may take the upstream's 2 s: what came in
    // meanwhile is read in the next turn, before a deadline is looked at.
    sweep(clock::now());
    for (std::size_t i = 0; i < _open.size(); ++i) {
        const std::size_t at = (_turn + i) % _open.size();
        open_connection& o = _open[at];
        const auto query = o.connection.query();
        if (!query) {
            continue;
        }
        _turn = at + 1;
        if (queries.serve(query->data(), query->size(), o.connection.client(), exchange_over_tcp)) {
            o.connection.answer(queries.reply().data(), queries.reply().size(), clock::now());
            drop_if_short(o.connection, queries);
        } else {
            // RFC 7766 8: a message that is no query leaves the stream
            // without a trustworthy boundary.
            o.connection.close();
        }
        update(o);
        break;
    }
}

void tcp_clients::update(open_connection& open) {
    const std::uint32_t events = open.connection.events();
    if (events != open.events) {
        _waits.change(open.connection.fd(), events, open.key);
        open.events = events;
    }
}

void tcp_clients::sweep(clock::time_point now) {
    std::erase_if(_open, [now](const open_connection& o) { return o.connection.over(now); });
}

std::optional<tcp_clients::clock::time_point> tcp_clients::due() const {
    const auto now = clock::now();
    std::optional<clock::time_point> due;
    for (const open_connection& o : _open) {
        if (o.connection.over(now)) {
            return now;
        }
        const auto d = o.connection.deadline();
        if (!d) {
            if (o.connection.query()) {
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
