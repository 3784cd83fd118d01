#include "service.hpp"

#include <sys/epoll.h>

#include <algorithm>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "epoll_set.hpp"
#include "listening_socket.hpp"
#include "peer.hpp"
#include "relay.hpp"
#include "settings.hpp"
#include "stop_signals.hpp"
#include "tavrin_dns/constants.hpp"
#include "tcp_clients.hpp"
#include "upstream_exchange.hpp"
#include "vorn/std/logging.hpp"

namespace {

// Writes the buffered log lines. When standard output refuses them (a closed
// pipe, SIGPIPE being ignored), says so once on standard error and stops
// writing there; the relay serves on.
void flush_log() {
    vorn::logging::flush();
    if (std::ferror(stdout) != 0) {
        vorn::logging::setLogToConsole(false);
        std::clearerr(stdout);
        std::fputs("Standard output is gone: no more log lines are written; serving goes on\n",
                   stderr);
    }
}

// How long the wait may last: until `due`, or for ever without one.
int wait_ms(const std::optional<relay::clock::time_point>& due) {
    if (!due) {
        return -1;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*due - relay::clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// The sooner of two times, either of which may be missing.
std::optional<relay::clock::time_point> sooner(std::optional<relay::clock::time_point> a,
                                               std::optional<relay::clock::time_point> b) {
    if (!a || !b) {
        return a ? a : b;
    }
    return std::min(*a, *b);
}

// What the loop's waits report, by key; the TCP side takes the keys from TCP up.
enum : std::uint64_t { STOP, UDP, TCP };

void serve_datagram(listening_socket& socket, datagram& query, relay& queries) {
    client remote;
    if (const auto bytes = socket.receive(query.data(), query.size(), remote)) {
        const peer from(remote.endpoint.address(), remote.endpoint.port(), transport::udp);
        if (queries.serve(query.data(), *bytes, from, exchange_over_udp)) {
            socket.reply(queries.reply().data(), queries.reply().size(), remote);
        }
    }
}

}  // namespace

void serve() {
    const asio::ip::address address = asio::ip::make_address(LISTEN_ADDRESS());
    epoll_set waits;
    // TCP listens first, so that once the UDP port is bound both serve.
    std::optional<tcp_clients> tcp;
    if (SERVE_TCP) {
        tcp.emplace(asio::ip::tcp::endpoint(address, LISTEN_PORT), waits, TCP);
    }
    const asio::ip::udp::endpoint local(address, LISTEN_PORT);
    listening_socket socket(local);
    const stop_signals stop;
    relay queries;
    const auto query = std::make_unique<datagram>();
    VORN_LOG(INFO, "Serving %s over %s; upstream %s port %d; %d disallowed entries",
             describe(local).c_str(), tcp ? "UDP and TCP" : "UDP", DNS_SERVER_IP().c_str(),
             static_cast<int>(UPSTREAM_PORT), static_cast<int>(DISALLOWED_DOMAINS.size()));

    waits.add(stop.fd(), EPOLLIN, STOP);
    waits.add(socket.fd(), EPOLLIN, UDP);
    for (;;) {
        // Every line is written before the loop waits.
        flush_log();
        const auto ready =
            waits.wait(wait_ms(sooner(queries.next_report(), tcp ? tcp->due() : std::nullopt)));
        // A message that comes with the stop signal is left unserved.
        if (stop_signals::stop_requested()) {
            break;
        }
        queries.report_drops(relay::clock::now());
        for (const epoll_event& event : ready) {
            if (event.data.u64 == UDP) {
                serve_datagram(socket, *query, queries);
            } else if (tcp && tcp->owns(event.data.u64)) {
                tcp->handle(event.data.u64, event.events, queries, relay::clock::now());
            }
        }
        if (tcp) {
            tcp->serve(queries);
        }
    }
    VORN_LOG(INFO, "Stopping on %s", stop_signals::signal_name());
    flush_log();
}
