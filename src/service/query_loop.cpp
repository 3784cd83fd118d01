#include "query_loop.hpp"

#include <sys/epoll.h>

#include <algorithm>
#include <chrono>
#include <exception>

#include "exchange_wait.hpp"
#include "tcp_exchange.hpp"
#include "udp_exchange.hpp"

namespace {

using clock = std::chrono::steady_clock;

// The datagrams read in one turn while exchanges are free, so that the TCP
// side and the answers have their turn under a flood.
constexpr int DATAGRAMS_A_TURN = 64;
constexpr int CONNECTIONS_A_TURN = 64;

// How long the wait may last: until `due`, or for ever without one.
int wait_ms(const std::optional<clock::time_point>& due) {
    if (!due) {
        return -1;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// The sooner of two times, either of which may be missing.
std::optional<clock::time_point> sooner(std::optional<clock::time_point> a,
                                        std::optional<clock::time_point> b) {
    if (!a || !b) {
        return a ? a : b;
    }
    return std::min(*a, *b);
}

}  // namespace

query_loop::query_loop(epoll_set& waits, const stop_signals& stop, log_output& console,
                       udp_listener& udp, tcp_clients* tcp, relay& queries,
                       std::size_t most_in_flight)
    : _waits(waits),
      _console(console),
      _udp(udp),
      _tcp(tcp),
      _queries(queries),
      _query(std::make_unique<datagram>()),
      _response(std::make_unique<datagram>()) {
    if (most_in_flight > 1) {
        _exchanges.emplace(most_in_flight, _waits, _queries,
                           [this](const finished_exchange& done) { deliver(done); });
    }
    _waits.add(stop.fd(), EPOLLIN, STOP);
    _waits.add(_udp.fd(), EPOLLIN, UDP);
}

std::size_t query_loop::run() {
    for (;;) {
        // What the log's reader takes now is written before the loop waits;
        // the rest goes once the reader takes more.
        _console.flush();
        watch_console();
        watch_udp();
        const auto ready = _waits.wait(wait_ms(due()));
        // A message that comes with the stop signal is left unserved.
        if (stop_signals::stop_requested()) {
            return _exchanges ? _exchanges->stop() : 0;
        }
        const auto now = clock::now();
        _queries.report(now);
        send_probe(now);
        for (const epoll_event& event : ready) {
            const std::uint64_t key = event.data.u64;
            if (in_flight::owns(key)) {
                _exchanges->handle(key);
            } else if (key == UDP) {
                serve_datagrams();
            } else if (_tcp && _tcp->owns(key)) {
                handle_tcp(key, event.events);
            }
        }
        if (_exchanges) {
            _exchanges->expire(clock::now());
        }
        if (_tcp) {
            serve_streams();
        }
    }
}

std::optional<clock::time_point> query_loop::due() {
    std::optional<clock::time_point> next = _queries.next_report();
    if (_tcp) {
        next = sooner(next, _tcp->due(taking_queries()));
    }
    if (_exchanges) {
        next = sooner(next, _exchanges->due());
    }
    return next;
}

void query_loop::serve_datagrams() {
    // With one query in flight, one datagram a turn, as it has always been.
    for (int turn = 0; turn < (_exchanges ? DATAGRAMS_A_TURN : 1) && taking_queries(); ++turn) {
        reply_route route;
        const auto bytes = _udp.receive(_query->data(), _query->size(), route.udp);
        if (!bytes) {
            return;
        }
        serve(message_view(_query->data(), *bytes), sender(route.udp), route);
    }
}

void query_loop::handle_tcp(std::uint64_t key, std::uint32_t events) {
    if (_tcp->is_listener(key)) {
        // Several a turn, so that a flood of connections overflows the
        // backlog less and a client's connect waits less for its SYN's resend.
        for (int turn = 0; turn < CONNECTIONS_A_TURN; ++turn) {
            auto taken = _tcp->accept();
            if (!taken) {
                return;
            }
            // Refused before it costs a place among the open connections.
            if (_queries.admits(taken->from)) {
                _tcp->adopt(std::move(*taken), clock::now());
            }
        }
        return;
    }
    report_dropped(_tcp->handle(key, events, clock::now()));
}

void query_loop::serve_streams() {
    // Before the query, which may take the upstream's 2 s: what came in
    // meanwhile is read in the next turn, before a deadline is looked at.
    _tcp->sweep(clock::now());
    // With one query in flight, one query a turn, connection after connection.
    do {
        const auto query = _tcp->next_query();
        if (!query) {
            return;
        }
        reply_route route;
        route.tcp_key = query->key;
        serve(query->message, query->from, route);
    } while (_exchanges && taking_queries());
}

void query_loop::serve(const message_view& query, const peer& from, const reply_route& route) {
    outcome decided = _queries.receive(query, from, clock::now());
    switch (decided.what) {
        case outcome::verdict::drop:
            // RFC 7766 8: a message that is no query leaves the stream
            // without a trustworthy boundary.
            if (from.via == transport::tcp) {
                _tcp->close(route.tcp_key);
            }
            return;
        case outcome::verdict::answer:
            send(from.via, route, decided.reply);
            return;
        case outcome::verdict::forward:
            break;
    }
    if (!_exchanges) {
        send(from.via, route, exchange_now(*decided.exchange));
        return;
    }
    // Taken off its connection first, as the exchange may answer it at once;
    // its bytes stay where they are until the connection reads again, and
    // the exchange copies them.
    if (from.via == transport::tcp) {
        report_dropped(_tcp->take(route.tcp_key));
    }
    _exchanges->start(*decided.exchange, route);
}

std::span<const unsigned char> query_loop::exchange_now(pending_exchange& exchange) {
    try {
        if (exchange.client.via == transport::udp) {
            udp_exchange made(_queries.upstream(), exchange.query);
            return _queries.complete(exchange, wait_for_response(made, exchange.deadline, *_response),
                                     clock::now());
        }
        tcp_exchange made(_queries.upstream(), exchange.query);
        return _queries.complete(exchange, wait_for_response(made, exchange.deadline, *_response),
                                     clock::now());
    } catch (const std::exception& e) {
        return _queries.fail(exchange, {UPSTREAM_FAILED, e.what()}, clock::now());
    }
}

void query_loop::send(transport via, const reply_route& route,
                      std::span<const unsigned char> reply) {
    if (via == transport::udp) {
        _udp.reply(reply, route.udp);
    } else {
        report_dropped(_tcp->answer(route.tcp_key, reply, clock::now()));
    }
}

void query_loop::deliver(const finished_exchange& done) {
    if (done.via == transport::udp) {
        _udp.reply(done.reply, done.route.udp);
    } else {
        report_dropped(_tcp->deliver(done.route.tcp_key, done.reply, clock::now()));
    }
}

void query_loop::send_probe(clock::time_point now) {
    if (const auto probe = _queries.probe_due(now)) {
        _probe.reset();
        try {
            _probe.emplace(_queries.upstream(), message_view(*probe));
        } catch (const std::exception&) {
            // A probe that cannot go shows no loop; the next may.
        }
    }
}

void query_loop::report_dropped(const std::optional<dropped_message>& dropped) {
    if (dropped) {
        _queries.ignore(dropped->why, dropped->size, dropped->from);
    }
}

void query_loop::watch_udp() {
    const bool wanted = taking_queries();
    if (wanted != _udp_watched) {
        _waits.change(_udp.fd(), wanted ? std::uint32_t{EPOLLIN} : 0, UDP);
        _udp_watched = wanted;
    }
}

void query_loop::watch_console() {
    const bool wanted = _console.waiting();
    if (wanted && !_console_watched) {
        _console_watched = _waits.add_if_waitable(_console.fd(), EPOLLOUT, LOG);
    } else if (!wanted && _console_watched) {
        _waits.remove(_console.fd());
        _console_watched = false;
    }
}
