#pragma once

#include <cstddef>

// The receive buffer's capacity, which is also the reader's bound. A record
// must end strictly before it to pass the reader's copy check; no IPv4
// datagram (at most 65507 bytes) comes near it.
inline constexpr std::size_t RESPONSE_CAPACITY = 65535;

// Why a response from the upstream is refused.
enum class response_fault {
    none,
    too_short,        // fewer than 12 bytes
    too_long,         // fills the receive buffer: cut short, or past the reader's bound
    question_count,   // QDCOUNT is not 1
    question_bounds,  // the question's labels or QTYPE/QCLASS pass the end
    bad_label,        // a question label length of 64 or more
    answer_owner,     // an answer's owner name holds a reserved label type
    answer_bounds,    // an answer's owner, fixed fields or RDATA pass the end
};

// Checks the `size` received bytes of a response with the records' own
// walks, so that decoding never reads past `size`.
response_fault check_response(const unsigned char* data, std::size_t size);

// The text for a WARN line.
const char* describe(response_fault fault);
