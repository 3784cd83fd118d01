#pragma once

#include <string>

// `name` for a log line: bytes outside printable ASCII, and the backslash,
// become \DDD as DNS presentation format writes them.
std::string escape_for_log(const std::string& name);

// RFC 4343: names compare without regard to ASCII letter case.
constexpr unsigned char fold_case(unsigned char byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte | 0x20) : byte;
}
