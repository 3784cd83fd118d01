/*
 * Parses the configured client prefixes once, then decides by comparing leading bits whether an
 * address is served. The constructor checks each text in full before storing it, so the lookups
 * need no checks of their own. Prefixes are kept apart by family, and allows() searches the list
 * of the client's family alone. A family without prefixes therefore refuses its clients, unless
 * "any" was given.
 */
#include "allowed_clients.hpp"

#include <arpa/inet.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace {

[[noreturn]] void refuse(const std::string& text, const char* why) {
    throw std::invalid_argument("'" + text + "' is not a client prefix: " + why);
}

// Decimal, no sign, no leading zero: as the configure check reads it.
std::optional<unsigned> prefix_length(std::string_view digits, unsigned bits) {
    // Three digits at most keep the value below 1000, so the sum cannot overflow. "0" passes, "08"
    // does not.
    if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0')) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > bits) {
        return std::nullopt;
    }
    return value;
}

// Whether the first `length` bits of `a` and `b` are the same.
bool same_leading_bits(const unsigned char* a, const unsigned char* b, unsigned length) {
    // Whole bytes are compared first, then the bits left over: a length of 20 gives 2 bytes and 4
    // bits, with the mask 0xF0.
    const unsigned whole = length / 8;
    if (std::memcmp(a, b, whole) != 0) {
        return false;
    }
    const unsigned rest = length % 8;
    const auto mask = static_cast<unsigned char>(0xFFu << (8 - rest));
    // The test for rest == 0 must come first: at full length, 32 or 128, `whole` is already one
    // past the last byte of the address.
    return rest == 0 || ((a[whole] ^ b[whole]) & mask) == 0;
}

bool host_bits_clear(const unsigned char* address, std::size_t size, unsigned length) {
    for (std::size_t bit = length; bit < size * 8; ++bit) {
        if (((address[bit / 8] >> (7 - bit % 8)) & 1u) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

allowed_clients::allowed_clients(const std::vector<std::string>& prefixes) {
    if (prefixes.empty()) {
        throw std::invalid_argument("no client prefix: list some, or \"any\" for every client");
    }
    for (const std::string& text : prefixes) {
        if (text == "any") {
            // The size is that of the whole list, so "any" is refused wherever it stands among
            // others.
            if (prefixes.size() != 1) {
                refuse(text, "\"any\" stands alone, without prefixes beside it");
            }
            _any = true;
            return;
        }
        const auto slash = text.find('/');
        if (slash == std::string::npos) {
            refuse(text, "no prefix length");
        }
        const std::string address = text.substr(0, slash);
        prefix p;
        // An IPv4 address fills the first 4 bytes and the other 12 keep their initial zeros.
        const bool ipv4 = ::inet_pton(AF_INET, address.c_str(), p.bytes.data()) == 1;
        if (!ipv4 && ::inet_pton(AF_INET6, address.c_str(), p.bytes.data()) != 1) {
            refuse(text, "no IPv4 or IPv6 address before the length");
        }
        const std::size_t size = ipv4 ? 4 : 16;
        const auto length = prefix_length(std::string_view(text).substr(slash + 1),
                                          static_cast<unsigned>(size * 8));
        if (!length) {
            refuse(text, ipv4 ? "the length must be 0 to 32" : "the length must be 0 to 128");
        }
        p.length = *length;
        if (!host_bits_clear(p.bytes.data(), size, p.length)) {
            refuse(text, "bits past the length are set");
        }
        if (!ipv4 && asio::ip::make_address_v6(p.bytes).is_v4_mapped()) {
            refuse(text, "IPv4 clients match IPv4 prefixes: write it as one");
        }
        (ipv4 ? _ipv4 : _ipv6).push_back(p);
    }
}

bool allowed_clients::any_within(const std::vector<prefix>& prefixes, const unsigned char* address) {
    for (const prefix& p : prefixes) {
        if (same_leading_bits(address, p.bytes.data(), p.length)) {
            return true;
        }
    }
    return false;
}

bool allowed_clients::allows(const asio::ip::address& client) const {
    if (_any) {
        return true;
    }
    if (client.is_v4()) {
        const auto bytes = client.to_v4().to_bytes();
        // IPv4 lengths are at most 32, so the comparison stays within these four bytes.
        return any_within(_ipv4, bytes.data());
    }
    const auto bytes = client.to_v6().to_bytes();
    return any_within(_ipv6, bytes.data());
}
