#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "bytes.hpp"

// Readable DNS messages for test literals (RFC 1035 4.1). Every builder
// writes exactly the bytes it is given: nothing is checked or compressed.
namespace dns {

inline constexpr std::uint16_t A = 1;
inline constexpr std::uint16_t NS = 2;
inline constexpr std::uint16_t CNAME = 5;
inline constexpr std::uint16_t SOA = 6;
inline constexpr std::uint16_t MX = 15;
inline constexpr std::uint16_t TXT = 16;
inline constexpr std::uint16_t AAAA = 28;
inline constexpr std::uint16_t OPT = 41;
inline constexpr std::uint16_t IN = 1;
inline constexpr std::uint16_t CH = 3;

// Header bytes 2-3: a query asking for recursion, and a NOERROR answer to it.
inline constexpr std::uint16_t QUERY_RD = 0x0100;
inline constexpr std::uint16_t ANSWER_OK = 0x8180;
inline constexpr std::uint16_t ANSWER_NXDOMAIN = 0x8183;

bytes cat(std::initializer_list<bytes> parts);
bytes u16(std::uint16_t value);
bytes u32(std::uint32_t value);

// A name from its labels, each written as given, so a label may hold a '.'.
bytes labels(std::initializer_list<std::string_view> parts);
// A name from dotted text: "www.example.com".
bytes name(std::string_view dotted);
// RFC 1035 4.1.4: two octets, top bits set, then the offset.
bytes pointer(std::uint16_t offset);
// Labels followed by a pointer to the rest of the name at `offset`.
bytes compressed(std::initializer_list<std::string_view> parts, std::uint16_t offset);
// Where every question name starts: right behind the 12-byte header.
inline constexpr std::uint16_t QNAME_AT = 12;
// The owner name of nearly every answer: a pointer to the question's name.
inline const bytes TO_QNAME{0xC0, 0x0C};

bytes header(std::uint16_t id, std::uint16_t flags, std::uint16_t qdcount, std::uint16_t ancount,
             std::uint16_t nscount = 0, std::uint16_t arcount = 0);
bytes question(const bytes& qname, std::uint16_t qtype = A, std::uint16_t qclass = IN);
bytes record(const bytes& owner, std::uint16_t type, std::uint32_t ttl, const bytes& rdata,
             std::uint16_t rclass = IN);
bytes ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
// RFC 6891: the EDNS pseudo-record, its class the UDP payload size.
bytes opt(std::uint16_t udp_size, const bytes& options = {});

// A whole message; the header's counts are those of its sections, QDCOUNT 1
// when it has a question.
class message {
  public:
    message(std::uint16_t id, bytes question, std::uint16_t flags = ANSWER_OK);

    message& answer(bytes record);
    message& authority(bytes record);
    message& additional(bytes record);
    bytes encode() const;

  private:
    std::uint16_t id_;
    std::uint16_t flags_;
    bytes question_;
    std::vector<bytes> answers_;
    std::vector<bytes> authority_;
    std::vector<bytes> additional_;
};

// A recursive query for `qname`.
bytes query(std::uint16_t id, const bytes& qname, std::uint16_t qtype = A);

// `message` behind its two-byte length, as TCP carries it (RFC 1035 4.2.2).
bytes framed(const bytes& message);

// The first `size` bytes of `message`.
bytes truncated(bytes message, std::size_t size);
// `message` with `replacement` written over it from `offset` on.
bytes patched(bytes message, std::size_t offset, const bytes& replacement);

}  // namespace dns
