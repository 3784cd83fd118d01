#pragma once

#include <cstddef>

// RFC 1035 4.1.1: the header is 12 octets; the question section starts here.
inline constexpr std::size_t DNS_HEADER_END = 12;
