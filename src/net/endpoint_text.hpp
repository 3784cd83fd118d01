#pragma once

#include <asio/ip/address.hpp>
#include <string>

// An address and a port as the log writes them: "192.0.2.1#5353" with '#'
// as DNS tools do; with ':' as an endpoint, the IPv6 address in brackets
// ("[::1]:5555").
std::string address_and_port(const asio::ip::address& address, unsigned short port,
                             char separator);

// "[::1]:5555", "127.0.0.1:5555": an endpoint as the start and bind lines show it.
template <typename Endpoint>
std::string describe_endpoint(const Endpoint& endpoint) {
    return address_and_port(endpoint.address(), endpoint.port(), ':');
}
