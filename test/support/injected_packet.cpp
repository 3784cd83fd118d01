#include "injected_packet.hpp"

#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "tavrin_dns/system_call.hpp"
#include "tavrin_dns/unique_fd.hpp"

namespace {

constexpr std::size_t IPV6_HEADER = 40;
constexpr std::size_t UDP_HEADER = 8;
constexpr unsigned char HOP_LIMIT = 64;

const in6_addr& address_of(const endpoint& e) {
    if (e.family() != AF_INET6) {
        throw std::invalid_argument("not an IPv6 endpoint: " + e.text());
    }
    return reinterpret_cast<const sockaddr_in6*>(e.data())->sin6_addr;
}

void put_u16(bytes& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<unsigned char>(value >> 8);
    out[at + 1] = static_cast<unsigned char>(value);
}

// RFC 8200 8.1: the UDP checksum over the pseudo-header (both addresses, the
// length, the next header) and the datagram; 0 is sent as 0xffff.
std::uint16_t udp_checksum(const bytes& packet) {
    std::uint32_t sum = 17 + static_cast<std::uint32_t>(packet.size() - IPV6_HEADER);
    const auto add_words = [&sum](const unsigned char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; i += 2) {
            sum += static_cast<std::uint32_t>(data[i]) << 8;
            sum += i + 1 < size ? data[i + 1] : 0u;
        }
    };
    add_words(packet.data() + 8, 32);  // source and destination
    add_words(packet.data() + IPV6_HEADER, packet.size() - IPV6_HEADER);
    while (sum >> 16 != 0) {
        sum = (sum & 0xffff) + (sum >> 16);
    }
    const auto checksum = static_cast<std::uint16_t>(~sum);
    return checksum == 0 ? 0xffff : checksum;
}

}  // namespace

void inject_udp6(const endpoint& from, const endpoint& to, const bytes& payload) {
    const std::size_t udp_size = UDP_HEADER + payload.size();
    bytes packet(IPV6_HEADER + udp_size);
    packet[0] = 0x60;  // version 6, no traffic class or flow label
    put_u16(packet, 4, static_cast<std::uint32_t>(udp_size));
    packet[6] = IPPROTO_UDP;
    packet[7] = HOP_LIMIT;
    const in6_addr& source = address_of(from);
    const in6_addr& destination = address_of(to);
    std::copy(source.s6_addr, source.s6_addr + 16, packet.begin() + 8);
    std::copy(destination.s6_addr, destination.s6_addr + 16, packet.begin() + 24);
    put_u16(packet, IPV6_HEADER, from.port());
    put_u16(packet, IPV6_HEADER + 2, to.port());
    put_u16(packet, IPV6_HEADER + 4, static_cast<std::uint32_t>(udp_size));
    std::copy(payload.begin(), payload.end(), packet.begin() + IPV6_HEADER + UDP_HEADER);
    put_u16(packet, IPV6_HEADER + 6, udp_checksum(packet));

    // A datagram socket of the link layer: the kernel writes the link's own
    // header, and loopback hands the packet to IPv6 as if it came in.
    const unique_fd link(
        checked(::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IPV6)), "socket"));
    sockaddr_ll on_loopback{};
    on_loopback.sll_family = AF_PACKET;
    on_loopback.sll_protocol = htons(ETH_P_IPV6);
    on_loopback.sll_ifindex = static_cast<int>(::if_nametoindex("lo"));
    on_loopback.sll_halen = ETH_ALEN;  // loopback's address: all zero
    checked(static_cast<int>(::sendto(link.get(), packet.data(), packet.size(), 0,
                                      reinterpret_cast<const sockaddr*>(&on_loopback),
                                      sizeof on_loopback)),
            "sendto on a packet socket");
}
