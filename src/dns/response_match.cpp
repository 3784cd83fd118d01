#include "response_match.hpp"

#include <algorithm>

#include "records.hpp"
#include "tavrin_dns/constants.hpp"

namespace {

// The bytes of the first question, or nothing when there is none to read.
struct question_bytes {
    const unsigned char* begin = nullptr;
    std::size_t size = 0;
};

question_bytes first_question(const unsigned char* message, std::size_t size) {
    if (size < DNS_HEADER_END || read_u16(message + QDCOUNT_AT) == 0) {
        return {};
    }
    const walk q = question::walk_at(message, size, DNS_HEADER_END);
    if (q.fault != wire_fault::none) {
        return {};
    }
    return {message + DNS_HEADER_END, q.end - DNS_HEADER_END};
}

// RFC 4343: ASCII letters compare without case. Label lengths are below 64,
// under every letter, so the name's bytes fold whole; QTYPE and QCLASS do not.
unsigned char folded(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

constexpr std::size_t QTYPE_AND_QCLASS = 4;

bool same_question(const question_bytes& a, const question_bytes& b) {
    if (a.size != b.size) {
        return false;
    }
    const std::size_t name = a.size - QTYPE_AND_QCLASS;
    return std::equal(a.begin, a.begin + name, b.begin,
                      [](unsigned char x, unsigned char y) { return folded(x) == folded(y); }) &&
           std::equal(a.begin + name, a.begin + a.size, b.begin + name);
}

}  // namespace

bool answers_query(const unsigned char* query, std::size_t query_size,
                   const unsigned char* response, std::size_t response_size) {
    if (response_size <= FLAGS_AT || query_size <= ID_AT + 1 ||
        !std::equal(query + ID_AT, query + ID_AT + 2, response + ID_AT) ||
        (response[FLAGS_AT] & FLAG_QR) == 0) {
        return false;
    }
    const question_bytes asked = first_question(query, query_size);
    const question_bytes answered = first_question(response, response_size);
    return answered.begin == nullptr || same_question(asked, answered);
}
