#pragma once

#include <cstddef>

class send_buffer;

// The receive buffer's capacity, which is also the reader's bound. A record
// must end strictly before it to pass the reader's copy check; no IPv4
// datagram (at most 65507 bytes) comes near it.
inline constexpr std::size_t RESPONSE_CAPACITY = 65535;

// Why a response from the upstream cannot be decoded as the relay reads it.
enum class response_fault {
    none,
    too_short,        // fewer than 12 bytes
    too_long,         // fills the receive buffer: cut short, or past the reader's bound
    question_count,   // QDCOUNT is not 1
    question_bounds,  // the question's labels or QTYPE/QCLASS pass the end
    bad_label,        // a question label length of 64 or more (RFC 1035 4.1.4)
    answer_owner,     // an answer's owner name is not a compression pointer
    answer_bounds,    // an answer's fixed fields or RDATA pass the end
};

// Checks the `size` received bytes of a response, walking them exactly as
// the decoder will, so that decoding never reads past `size`.
response_fault check_response(const unsigned char* data, std::size_t size);

// The text for a WARN line.
const char* describe(response_fault fault);

// Writes a SERVFAIL reply to `query` (at least 12 bytes) into `out`: the
// query's ID and first question, QR set, opcode and RD copied, RCODE 2.
void write_servfail(const unsigned char* query, std::size_t size, const send_buffer& out);
