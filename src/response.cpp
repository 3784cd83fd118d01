#include "response.hpp"

#include <cstdint>

#include "send_buffer.hpp"
#include "tavrin_dns/constants.hpp"
#include "vorn/std/assert.hpp"
#include "vorn/std/memory.hpp"

// RFC 1035 4.1.1, the header the walks below start behind:
//
//   0  1  2  3  4  5  6  7  8  9  10 11
//  +-----+-----+-----+-----+-----+-----+
//  | ID  |FLAGS|QDCNT|ANCNT|NSCNT|ARCNT|
//  +-----+-----+-----+-----+-----+-----+
//
// FLAGS byte 2: QR(0x80) OPCODE(0x78) AA(0x04) TC(0x02) RD(0x01);
// FLAGS byte 3: RA(0x80) Z AD CD(0x70) RCODE(0x0F).

namespace {

constexpr std::size_t ID_AT = 0;
constexpr std::size_t FLAGS_AT = 2;
constexpr std::size_t QDCOUNT_AT = 4;
constexpr std::size_t ANCOUNT_AT = 6;

constexpr unsigned char QR = 0x80;
constexpr unsigned char OPCODE = 0x78;
constexpr unsigned char RD = 0x01;
constexpr unsigned char RCODE_SERVFAIL = 0x02;

// RFC 1035 4.1.4: lengths of 64 and above are pointers or reserved label types.
constexpr unsigned char MAX_LABEL = 63;
// QTYPE and QCLASS behind the question name.
constexpr std::size_t QUESTION_TAIL = 4;
// RFC 1035 4.1.4: a pointer is two octets with the top two bits set.
constexpr std::size_t POINTER_SIZE = 2;
constexpr unsigned char POINTER_BITS = 0xC0;
// TYPE, CLASS, TTL and RDLENGTH behind the owner name; RDLENGTH is the last two.
constexpr std::size_t ANSWER_FIXED = 10;
constexpr std::size_t RDLENGTH_AT = 8;

std::uint16_t read16(const unsigned char* at) {
    std::uint16_t value = 0;
    vorn::mem::fromBytes<false>(at, value);
    return value;
}

struct walk {
    response_fault fault;
    std::size_t end;  // with no fault, the offset behind what was walked
};

// Walks the first question of a message of at least 12 bytes as the decoder
// reads it: length bytes, labels, the zero byte, QTYPE and QCLASS.
walk walk_question(const unsigned char* data, std::size_t size) {
    // Invariant: pos <= size, so size - pos never wraps.
    std::size_t pos = DNS_HEADER_END;
    for (;;) {
        if (size - pos < 1) {
            return {response_fault::question_bounds, pos};
        }
        const unsigned char length = data[pos++];
        if (length == 0) {
            break;
        }
        if (length > MAX_LABEL) {
            return {response_fault::bad_label, pos};
        }
        if (size - pos < length) {
            return {response_fault::question_bounds, pos};
        }
        pos += length;
    }
    if (size - pos < QUESTION_TAIL) {
        return {response_fault::question_bounds, pos};
    }
    return {response_fault::none, pos + QUESTION_TAIL};
}

// Walks `count` answer records from `pos`, each a pointer, the fixed fields and RDATA.
walk walk_answers(const unsigned char* data, std::size_t size, std::size_t pos,
                  std::uint16_t count) {
    for (std::uint16_t i = 0; i < count; ++i) {
        if (size - pos < POINTER_SIZE) {
            return {response_fault::answer_bounds, pos};
        }
        if ((data[pos] & POINTER_BITS) != POINTER_BITS) {
            return {response_fault::answer_owner, pos};
        }
        pos += POINTER_SIZE;
        if (size - pos < ANSWER_FIXED) {
            return {response_fault::answer_bounds, pos};
        }
        const std::uint16_t rdlength = read16(data + pos + RDLENGTH_AT);
        pos += ANSWER_FIXED;
        if (size - pos < rdlength) {
            return {response_fault::answer_bounds, pos};
        }
        pos += rdlength;
    }
    return {response_fault::none, pos};
}

}  // namespace

response_fault check_response(const unsigned char* data, std::size_t size) {
    if (size < DNS_HEADER_END) {
        return response_fault::too_short;
    }
    if (size >= RESPONSE_CAPACITY) {
        return response_fault::too_long;
    }
    if (read16(data + QDCOUNT_AT) != 1) {
        return response_fault::question_count;
    }
    const walk q = walk_question(data, size);
    if (q.fault != response_fault::none) {
        return q.fault;
    }
    return walk_answers(data, size, q.end, read16(data + ANCOUNT_AT)).fault;
}

const char* describe(response_fault fault) {
    switch (fault) {
        case response_fault::none:
            return "well-formed";
        case response_fault::too_short:
            return "shorter than a DNS header";
        case response_fault::too_long:
            return "fills the whole receive buffer";
        case response_fault::question_count:
            return "question count is not 1";
        case response_fault::question_bounds:
            return "question runs past the end";
        case response_fault::bad_label:
            return "question label length of 64 or more";
        case response_fault::answer_owner:
            return "answer owner name is not a compression pointer";
        case response_fault::answer_bounds:
            return "answer runs past the end";
    }
    return "unknown fault";
}

void write_servfail(const unsigned char* query, std::size_t size, const send_buffer& out) {
    VORN_ASSERT(size >= DNS_HEADER_END);
    const walk q = walk_question(query, size);
    const bool has_question = read16(query + QDCOUNT_AT) >= 1 && q.fault == response_fault::none;
    out.write(query + ID_AT, 2);
    // RFC 1035 4.1.1: a response (QR) to the same OPCODE, RD copied, RCODE 2 (server failure).
    out.write(static_cast<unsigned char>(QR | (query[FLAGS_AT] & (OPCODE | RD))));
    out.write(RCODE_SERVFAIL);
    out.write(static_cast<std::uint16_t>(has_question ? 1 : 0));
    out.write(std::uint16_t{0});  // ANCOUNT
    out.write(std::uint16_t{0});  // NSCOUNT
    out.write(std::uint16_t{0});  // ARCOUNT
    if (has_question) {
        out.write(query + DNS_HEADER_END, q.end - DNS_HEADER_END);
    }
}
