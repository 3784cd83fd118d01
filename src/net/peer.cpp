/*
 * Builds and describes the sender of a message, and turns an IPv4-mapped address back into IPv4
 * for packets that came over IPv4.
 */
#include "peer.hpp"

#include "endpoint_text.hpp"

peer::peer(const asio::ip::address& from, unsigned short from_port, transport over)
    : address(from), port(from_port), via(over) {}

asio::ip::address client_address(const asio::ip::address& from, bool over_ipv4) {
    // is_v6 is tested first because to_v6 throws on an IPv4 address.
    if (over_ipv4 && from.is_v6() && from.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, from.to_v6());
    }
    return from;
}

std::string describe(const peer& p) {
    return address_and_port(p.address, p.port, '#') +
           (p.via == transport::udp ? " over UDP" : " over TCP");
}
