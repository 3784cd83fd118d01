#pragma once

#include <array>
#include <string>

// An IPv4 address and the text it was made from.
struct IPAddress {
    explicit IPAddress(std::string str);

    std::array<unsigned char, 4> octets{};
    std::string asString;
};

// An IPv6 address in the byte order of an AAAA record's RDATA (RFC 3596 2.2),
// and the text it was made from.
struct IPv6Address {
    explicit IPv6Address(std::string str);

    std::array<unsigned char, 16> octets{};
    std::string asString;
};
