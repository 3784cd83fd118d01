#pragma once

#include <asio/ip/address.hpp>
#include <string>

enum class transport { udp, tcp };

// Who sent a message to the relay: what the client filter, the loop guard
// and the log lines look at.
struct peer {
    // `from` as the transport judged it (client_address below).
    peer(const asio::ip::address& from, unsigned short from_port, transport over);

    asio::ip::address address;
    unsigned short port;
    transport via;
};

// The address a packet from `from` is judged by. A socket of IPv6 shows an
// IPv4 client as ::ffff:a.b.c.d, and a genuine IPv6 packet can carry that
// source too: only one that came over IPv4 (`over_ipv4`, as the relay's own
// address it reached tells) is the IPv4 client a.b.c.d. Another stays the
// IPv6 address it is, which no IPv4 prefix holds.
asio::ip::address client_address(const asio::ip::address& from, bool over_ipv4);

// "192.0.2.1#5353 over UDP", as DNS tools write an address and its port.
std::string describe(const peer& p);
