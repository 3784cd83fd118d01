#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "vorn/std/memory.hpp"

// The largest DNS message the relay takes or sends: a UDP datagram, or a TCP
// message behind its two-byte length (RFC 1035 4.2.2). Every message buffer
// is this size.
inline constexpr std::size_t DATAGRAM_CAPACITY = 65535;
using datagram = std::array<unsigned char, DATAGRAM_CAPACITY>;

// RFC 1035 4.1.1, the header of every DNS message:
//
//                                  1  1  1  1  1  1
//    0  1  2  3  4  5  6  7  8  9  0  1  2  3  4  5
//  +--+--+--+--+--+--+--+--+--+--+--+--+--+--+--+--+
//  |                      ID                       |  byte 0
//  +--+--+--+--+--+--+--+--+--+--+--+--+--+--+--+--+
//  |QR|   Opcode  |AA|TC|RD|RA| Z|AD|CD|   RCODE   |  byte 2
//  +--+--+--+--+--+--+--+--+--+--+--+--+--+--+--+--+
//  |                    QDCOUNT                    |  byte 4
//  +--+--+--+--+--+--+--+--+--+--+--+--+--+--+--+--+
//  |                    ANCOUNT                    |  byte 6
//  +--+--+--+--+--+--+--+--+--+--+--+--+--+--+--+--+
//  |                    NSCOUNT                    |  byte 8
//  +--+--+--+--+--+--+--+--+--+--+--+--+--+--+--+--+
//  |                    ARCOUNT                    |  byte 10
//  +--+--+--+--+--+--+--+--+--+--+--+--+--+--+--+--+
//
// The header is 12 octets; the question section starts behind it.
inline constexpr std::size_t DNS_HEADER_END = 12;

inline constexpr std::size_t ID_AT = 0;
inline constexpr std::size_t FLAGS_AT = 2;  // the byte holding QR, Opcode, AA, TC and RD
inline constexpr std::size_t RCODE_AT = 3;  // the byte holding RA, Z, AD, CD and RCODE
inline constexpr std::size_t QDCOUNT_AT = 4;
inline constexpr std::size_t ANCOUNT_AT = 6;
inline constexpr std::size_t NSCOUNT_AT = 8;
inline constexpr std::size_t ARCOUNT_AT = 10;

// Bits of the byte at FLAGS_AT.
inline constexpr std::uint8_t FLAG_QR = 0x80;  // a response, not a query
inline constexpr std::uint8_t FLAG_OPCODE = 0x78;
inline constexpr std::uint8_t FLAG_TC = 0x02;  // cut to fit the transport
inline constexpr std::uint8_t FLAG_RD = 0x01;
// The low bits of the byte at RCODE_AT.
inline constexpr std::uint8_t RCODE_MASK = 0x0F;
inline constexpr std::uint8_t RCODE_SERVFAIL = 0x02;
inline constexpr std::uint8_t RCODE_NXDOMAIN = 0x03;
// Other bits of the byte at RCODE_AT: recursion available, checking
// disabled (RFC 4035 3.2.2).
inline constexpr std::uint8_t FLAG_RA = 0x80;
inline constexpr std::uint8_t FLAG_CD = 0x10;

// RFC 1035 3.2.2 and 3.2.4; RFC 3596 2.1; RFC 6672 2.1.
inline constexpr std::uint16_t TYPE_A = 1;
inline constexpr std::uint16_t TYPE_CNAME = 5;
inline constexpr std::uint16_t TYPE_AAAA = 28;
inline constexpr std::uint16_t TYPE_DNAME = 39;
inline constexpr std::uint16_t CLASS_IN = 1;

// RFC 1035 2.3.4: labels are 63 octets or less, names 255 or less on the wire.
inline constexpr std::size_t MAX_LABEL = 63;
inline constexpr std::size_t MAX_NAME = 255;
// RFC 1035 4.1.4: a length byte with both top bits set starts a two-octet
// pointer whose low 14 bits are an offset from the start of the message.
inline constexpr unsigned char POINTER_BITS = 0xC0;
inline constexpr std::size_t POINTER_SIZE = 2;

inline constexpr bool is_pointer(unsigned char length) {
    return (length & POINTER_BITS) == POINTER_BITS;
}
// QTYPE and QCLASS behind a question's name (RFC 1035 4.1.2).
inline constexpr std::size_t QUESTION_FIXED = 2 + 2;

// The big-endian 16-bit field at `at`; the caller guarantees both bytes.
inline std::uint16_t read_u16(const unsigned char* at) {
    std::uint16_t value = 0;
    vorn::mem::fromBytes<false>(at, value);
    return value;
}
