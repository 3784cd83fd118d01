#include "peer.hpp"

#include "endpoint_text.hpp"

namespace {

asio::ip::address unmapped(const asio::ip::address& from) {
    if (from.is_v6() && from.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, from.to_v6());
    }
    return from;
}

}  // namespace

peer::peer(const asio::ip::address& from, unsigned short from_port, transport over)
    : address(unmapped(from)), port(from_port), via(over) {}

std::string describe(const peer& p) {
    return address_and_port(p.address, p.port, '#') +
           (p.via == transport::udp ? " over UDP" : " over TCP");
}
