#pragma once

#include <cstdint>

class send_buffer;

// The twelve header bytes of a DNS message (RFC 1035 4.1.1; the drawing is
// in tavrin_dns/constants.hpp), as every reply the relay sends gets them.
struct dns_header {
    std::uint16_t id = 0;
    std::uint8_t flags = 0;  // QR, Opcode, AA, TC, RD
    std::uint8_t codes = 0;  // RA, Z, AD, CD, RCODE
    std::uint16_t qdcount = 0;
    std::uint16_t ancount = 0;
    std::uint16_t nscount = 0;
    std::uint16_t arcount = 0;
};

// The header of `message`, which holds at least twelve bytes.
dns_header read_header(const unsigned char* message);
void write_header(const send_buffer& out, const dns_header& header);

// The header of a reply the relay makes itself to `query` (at least twelve
// bytes): the query's ID, QR set, its opcode and RD copied (RFC 1035 4.1.1),
// then `codes` and the counts of a question and answers with nothing behind them.
dns_header own_reply_header(const unsigned char* query, std::uint8_t codes,
                            std::uint16_t qdcount, std::uint16_t ancount);
