#include "query_loop.hpp"

#include <sys/epoll.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>

#include "tcp_exchange.hpp"
#include "udp_exchange.hpp"

namespace {

using clock = std::chrono::steady_clock;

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

// One exchange with the upstream over one transport.
using upstream_exchange = message_view (*)(const asio::ip::address& upstream,
                                           const message_view& query,
                                           std::span<unsigned char> response,
                                           exchange_source& sent_from);

// What the relay decides for `query`, the exchange it asks for done at once:
// the reply to send back, or none when the message is dropped.
std::optional<std::span<const unsigned char>> serve(relay& queries, const message_view& query,
                                                    const peer& from, upstream_exchange exchange,
                                                    datagram& response) {
    outcome decided = queries.receive(query, from, clock::now());
    if (decided.what != outcome::verdict::forward) {
        return decided.what == outcome::verdict::answer
                   ? std::optional(decided.reply)
                   : std::nullopt;
    }
    pending_exchange& pending = *decided.exchange;
    try {
        const message_view answer = exchange(queries.upstream(), pending.query, response, pending.source);
        return queries.complete(pending, answer);
    } catch (const std::exception& e) {
        return queries.fail(pending, {UPSTREAM_FAILED, e.what()});
    }
}

}  // namespace

query_loop::query_loop(epoll_set& waits, const stop_signals& stop, log_output& console,
                       udp_listener& udp, tcp_clients* tcp, relay& queries)
    : _waits(waits),
      _console(console),
      _udp(udp),
      _tcp(tcp),
      _queries(queries),
      _query(std::make_unique<datagram>()),
      _response(std::make_unique<datagram>()) {
    _waits.add(stop.fd(), EPOLLIN, STOP);
    _waits.add(_udp.fd(), EPOLLIN, UDP);
}

void query_loop::run() {
    for (;;) {
        // What the log's reader takes now is written before the loop waits;
        // the rest goes once the reader takes more.
        _console.flush();
        watch_console();
        const auto ready = _waits.wait(
            wait_ms(sooner(_queries.next_report(), _tcp ? _tcp->due() : std::nullopt)));
        // A message that comes with the stop signal is left unserved.
        if (stop_signals::stop_requested()) {
            return;
        }
        _queries.report_drops(clock::now());
        for (const epoll_event& event : ready) {
            if (event.data.u64 == UDP) {
                serve_datagram();
            } else if (_tcp && _tcp->owns(event.data.u64)) {
                handle_tcp(event.data.u64, event.events);
            }
        }
        if (_tcp) {
            serve_stream();
        }
    }
}

void query_loop::serve_datagram() {
    client remote;
    if (const auto bytes = _udp.receive(_query->data(), _query->size(), remote)) {
        const peer from = sender(remote);
        const message_view query(_query->data(), *bytes);
        if (const auto reply = serve(_queries, query, from, exchange_over_udp, *_response)) {
            _udp.reply(*reply, remote);
        }
    }
}

void query_loop::handle_tcp(std::uint64_t key, std::uint32_t events) {
    if (_tcp->is_listener(key)) {
        // Refused before it costs a place among the open connections.
        if (auto taken = _tcp->accept(); taken && _queries.admits(taken->from)) {
            _tcp->adopt(std::move(*taken), clock::now());
        }
        return;
    }
    if (const auto dropped = _tcp->handle(key, events, clock::now())) {
        _queries.ignore(dropped->why, dropped->size, dropped->from);
    }
}

void query_loop::serve_stream() {
    // Before the query, which may take the upstream's 2 s: what came in
    // meanwhile is read in the next turn, before a deadline is looked at.
    _tcp->sweep(clock::now());
    const auto query = _tcp->next_query();
    if (!query) {
        return;
    }
    const auto reply = serve(_queries, query->message, query->from, exchange_over_tcp, *_response);
    if (!reply) {
        // RFC 7766 8: a message that is no query leaves the stream without a
        // trustworthy boundary.
        _tcp->close(query->key);
    } else if (const auto dropped = _tcp->answer(query->key, *reply, clock::now())) {
        _queries.ignore(dropped->why, dropped->size, dropped->from);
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
