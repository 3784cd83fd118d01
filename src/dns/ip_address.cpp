#include "ip_address.hpp"

#include <arpa/inet.h>

#include <cstddef>
#include <vector>

#include "vorn/std/assert.hpp"
#include "vorn/std/string.hpp"

IPAddress::IPAddress(std::string str) {
    const std::vector<std::string> data = vorn::string::split(str, '.');
    VORN_ASSERT(data.size() == 4);
    for (std::size_t i = 0; i < octets.size(); ++i) {
        // A part above 255 is not refused: its octet keeps the low 8 bits.
        octets[i] = static_cast<unsigned char>(std::stoul(data[i]) & 0xFFu);
    }
    asString = std::move(str);
}

IPv6Address::IPv6Address(std::string str) {
    // RFC 4291 2.2 text; no zone index, which an address in a record cannot carry.
    const bool parsed = ::inet_pton(AF_INET6, str.c_str(), octets.data()) == 1;
    VORN_ASSERT(parsed);
    asString = std::move(str);
}
