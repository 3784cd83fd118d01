#pragma once

#include <asio/ip/address.hpp>
#include <string>

enum class transport { udp, tcp };

// Who sent a message to the relay: what the client filter, the loop guard
// and the log lines look at.
struct peer {
    // An IPv4 client seen through an IPv6 socket counts by its IPv4 address.
    peer(const asio::ip::address& from, unsigned short from_port, transport over);

    asio::ip::address address;
    unsigned short port;
    transport via;
};

// "192.0.2.1#5353 over UDP", as DNS tools write an address and its port.
std::string describe(const peer& p);
