#include "service.hpp"

#include <sys/epoll.h>

#include <algorithm>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "bind_hint.hpp"
#include "epoll_set.hpp"
#include "filter.hpp"
#include "listening_socket.hpp"
#include "log_output.hpp"
#include "passed_sockets.hpp"
#include "peer.hpp"
#include "relay.hpp"
#include "service_manager.hpp"
#include "settings.hpp"
#include "stop_signals.hpp"
#include "tavrin_dns/constants.hpp"
#include "tcp_clients.hpp"
#include "upstream_exchange.hpp"
#include "vorn/std/logging.hpp"

namespace {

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
enum : std::uint64_t { STOP, UDP, LOG, TCP };

// Keeps the console in `waits` while lines wait for its reader, so that an
// idle relay too writes them once the reader takes more.
class console_wait {
  public:
    console_wait(epoll_set& waits, const log_output& console) : _waits(waits), _console(console) {}

    void update() {
        const bool wanted = _console.waiting();
        if (wanted && !_watched) {
            _watched = _waits.add_if_waitable(_console.fd(), EPOLLOUT, LOG);
        } else if (!wanted && _watched) {
            _waits.remove(_console.fd());
            _watched = false;
        }
    }

  private:
    epoll_set& _waits;
    const log_output& _console;
    bool _watched = false;
};

void serve_datagram(listening_socket& socket, datagram& query, relay& queries) {
    client remote;
    if (const auto bytes = socket.receive(query.data(), query.size(), remote)) {
        const peer from(remote.endpoint.address(), remote.endpoint.port(), transport::udp);
        if (queries.serve(query.data(), *bytes, from, exchange_over_udp)) {
            socket.reply(queries.reply().data(), queries.reply().size(), remote);
        }
    }
}

// The listening address. A link-local one is bound on the interface its
// zone names; when the zone names none of this machine's, the parser leaves
// the scope 0, and the kernel would refuse the bind with a bare EINVAL.
asio::ip::address listening_address() {
    const asio::ip::address address = asio::ip::make_address(LISTEN_ADDRESS());
    if (address.is_v6() && address.to_v6().is_link_local() && address.to_v6().scope_id() == 0) {
        throw std::runtime_error("The listening address " + address.to_string() +
                                 " is link-local, and its zone names no network interface here");
    }
    return address;
}

// How the relay treats a disallowed name, for the start line.
const char* treatment() {
    if (BLOCK_ADS) {
        return REDIRECT_ADS ? "answered at once with the replacement addresses"
                            : "answered at once with NXDOMAIN";
    }
    return REDIRECT_ADS ? "forwarded, their addresses replaced"
                        : "forwarded unchanged, a dry run that logs each address it would replace";
}

}  // namespace

void serve() {
    log_output console;
    relay queries;
    const asio::ip::address address = listening_address();
    const asio::ip::udp::endpoint local(address, LISTEN_PORT);
    epoll_set waits;
    std::optional<tcp_clients> tcp;
    std::optional<listening_socket> bound;
    // The sockets tavrin_dns.socket bound for the relay, if any; else it binds its own.
    std::optional<passed_sockets> passed = take_passed_sockets(LISTEN_PORT, SERVE_TCP);
    try {
        // TCP listens first, so that once the UDP port is bound both serve.
        if (SERVE_TCP) {
            tcp.emplace(passed ? tcp_listener(std::move(passed->tcp))
                               : tcp_listener(asio::ip::tcp::endpoint(address, LISTEN_PORT)),
                        waits, TCP);
        }
        passed ? bound.emplace(std::move(passed->udp)) : bound.emplace(local);
    } catch (const std::system_error& e) {
        throw bind_failure(e, address, LISTEN_PORT,
                           SERVE_TCP && !tcp ? transport::tcp : transport::udp);
    }
    listening_socket& socket = *bound;
    const stop_signals stop;
    const auto query = std::make_unique<datagram>();
    VORN_LOG(INFO, "Serving %s over %s; upstream %s port %d; %d disallowed entries, %s rule: %s",
             describe(socket.local()).c_str(), tcp ? "UDP and TCP" : "UDP", DNS_SERVER_IP().c_str(),
             static_cast<int>(UPSTREAM_PORT), static_cast<int>(built_in_matcher().entries()),
             STRICT_MATCHING ? "label" : "substring", treatment());
    notify_ready();

    waits.add(stop.fd(), EPOLLIN, STOP);
    waits.add(socket.fd(), EPOLLIN, UDP);
    console_wait console_waits(waits, console);
    for (;;) {
        // What the log's reader takes now is written before the loop waits;
        // the rest goes once the reader takes more.
        console.flush();
        console_waits.update();
        const auto ready =
            waits.wait(wait_ms(sooner(queries.next_report(), tcp ? tcp->due() : std::nullopt)));
        // A message that comes with the stop signal is left unserved.
        if (stop_signals::stop_requested()) {
            notify_stopping();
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
    console.finish();
}
