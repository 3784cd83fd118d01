#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "epoll_set.hpp"
#include "in_flight.hpp"
#include "log_output.hpp"
#include "relay.hpp"
#include "stop_signals.hpp"
#include "tavrin_dns/constants.hpp"
#include "tcp_clients.hpp"
#include "udp_listener.hpp"

// The one loop of the relay: waits in one epoll_set for the stop signal, the
// UDP socket, the TCP side, the exchanges with the upstream and the console,
// hands each message the transports bring to the relay, and carries its
// decision back. With one query in flight, the relay's default, an exchange
// is waited for where it starts, and every other client waits; with more,
// the exchanges run side by side, and while all are taken no new query is
// read: the clients' messages wait in the kernel's queues.
class query_loop {
  public:
    // What the loop waits for, by key; the TCP side takes the keys from TCP
    // up, the exchanges those with in_flight::KEY_BIT.
    enum : std::uint64_t { STOP, UDP, LOG, TCP };

    // `waits` holds the TCP side's descriptors already, under keys from TCP up.
    query_loop(epoll_set& waits, const stop_signals& stop, log_output& console,
               udp_listener& udp, tcp_clients* tcp, relay& queries, std::size_t most_in_flight);

    // Serves until a stop signal comes; returns how many queries in flight
    // it answered SERVFAIL as it stopped.
    std::size_t run();

  private:
    void serve_datagrams();
    void handle_tcp(std::uint64_t key, std::uint32_t events);
    void serve_streams();
    // Decides what becomes of `query` and carries it out: no reply, the
    // reply now, or an exchange with the upstream.
    void serve(const message_view& query, const peer& from, const reply_route& route);
    // The exchange of `exchange`, waited for here: its reply.
    std::span<const unsigned char> exchange_now(pending_exchange& exchange);
    void send(transport via, const reply_route& route, std::span<const unsigned char> reply);
    void deliver(const finished_exchange& done);
    bool taking_queries() const { return !_exchanges || !_exchanges->full(); }
    // The UDP socket is left out of the waits while no query can be taken.
    void watch_udp();
    // Keeps the console in the waits while lines wait for its reader, so
    // that an idle relay too writes them once the reader takes more.
    void watch_console();
    std::optional<std::chrono::steady_clock::time_point> due();
    void report_dropped(const std::optional<dropped_message>& dropped);
    // Sends the loop probe when one is due.
    void send_probe(std::chrono::steady_clock::time_point now);

    epoll_set& _waits;
    log_output& _console;
    udp_listener& _udp;
    tcp_clients* _tcp;
    relay& _queries;
    std::optional<in_flight> _exchanges;
    // The last probe's socket, kept so that the upstream's answer to it has
    // somewhere to go.
    std::optional<udp_exchange> _probe;
    bool _console_watched = false;
    bool _udp_watched = true;
    // 128 KiB: kept off the stack and made once.
    std::unique_ptr<datagram> _query;
    std::unique_ptr<datagram> _response;
};
