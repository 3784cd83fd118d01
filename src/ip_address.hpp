#pragma once

#include <array>
#include <string>

// An IPv4 address and the text it was made from.
struct IPAddress {
    explicit IPAddress(std::string str);

    std::array<unsigned char, 4> octets{};
    std::string asString;
};
