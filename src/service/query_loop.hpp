#pragma once

#include <memory>

#include "epoll_set.hpp"
#include "log_output.hpp"
#include "relay.hpp"
#include "stop_signals.hpp"
#include "tavrin_dns/constants.hpp"
#include "tcp_clients.hpp"
#include "udp_listener.hpp"

// The one loop of the relay: waits in one epoll_set for the stop signal, the
// UDP socket, the TCP side and the console, hands each message the
// transports bring to the relay, and carries its decision back.
class query_loop {
  public:
    // What the loop waits for, by key; the TCP side takes the keys from TCP up.
    enum : std::uint64_t { STOP, UDP, LOG, TCP };

    // `waits` holds the TCP side's descriptors already, under keys from TCP up.
    query_loop(epoll_set& waits, const stop_signals& stop, log_output& console,
               udp_listener& udp, tcp_clients* tcp, relay& queries);

    // Serves until a stop signal comes.
    void run();

  private:
    void serve_datagram();
    void handle_tcp(std::uint64_t key, std::uint32_t events);
    void serve_stream();
    // Keeps the console in the waits while lines wait for its reader, so
    // that an idle relay too writes them once the reader takes more.
    void watch_console();

    epoll_set& _waits;
    log_output& _console;
    udp_listener& _udp;
    tcp_clients* _tcp;
    relay& _queries;
    bool _console_watched = false;
    // 128 KiB: kept off the stack and made once.
    std::unique_ptr<datagram> _query;
    std::unique_ptr<datagram> _response;
};
