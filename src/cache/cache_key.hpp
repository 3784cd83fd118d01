#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

class message_view;

// What a kept answer is kept for: the question, its name folded to lower
// case (RFC 4343), its type and class, and what changes the answer: RD, CD,
// the DO bit and whether the query carried EDNS (RFC 6891). Nothing else of
// a query is ever looked up, so no client's question is served another's.
class cache_key {
  public:
    // The key of `query`, a query for one question (opcode QUERY) whose
    // records all lie within it; none for any other.
    static std::optional<cache_key> of(const message_view& query);

    std::uint64_t hash() const { return _hash; }
    // The most a reply to this query may hold over UDP: 512 bytes without
    // EDNS (RFC 1035 4.2.1), else the size it asks for, never less.
    std::size_t udp_limit() const { return _udp_limit; }

    // Whether `name`, the wire bytes of a question name, and the rest match.
    bool matches(const unsigned char* name, std::size_t size, std::uint16_t qtype,
                 std::uint16_t qclass, std::uint8_t flags) const;
    std::uint8_t flags() const { return _flags; }
    std::uint16_t qtype() const { return _qtype; }
    std::uint16_t qclass() const { return _qclass; }
    bool operator==(const cache_key& other) const;

  private:
    std::array<unsigned char, 255> _name{};
    std::uint8_t _name_size = 0;
    std::uint16_t _qtype = 0;
    std::uint16_t _qclass = 0;
    std::uint8_t _flags = 0;
    std::size_t _udp_limit = 512;
    std::uint64_t _hash = 0;
};
