#include "servfail.hpp"

#include <cstdint>

#include "records.hpp"
#include "send_buffer.hpp"
#include "tavrin_dns/constants.hpp"
#include "vorn/std/assert.hpp"

void write_servfail(const unsigned char* query, std::size_t size, const send_buffer& out) {
    VORN_ASSERT(size >= DNS_HEADER_END);
    const walk q = question::walk_at(query, size, DNS_HEADER_END);
    const bool has_question = read_u16(query + QDCOUNT_AT) >= 1 && q.fault == wire_fault::none;
    out.write(query + ID_AT, 2);
    // RFC 1035 4.1.1: a response (QR) to the same Opcode, RD copied, RCODE 2 (server failure).
    out.write(static_cast<unsigned char>(FLAG_QR | (query[FLAGS_AT] & (FLAG_OPCODE | FLAG_RD))));
    out.write(RCODE_SERVFAIL);
    out.write(static_cast<std::uint16_t>(has_question ? 1 : 0));
    out.write(std::uint16_t{0});  // ANCOUNT
    out.write(std::uint16_t{0});  // NSCOUNT
    out.write(std::uint16_t{0});  // ARCOUNT
    if (has_question) {
        out.write(query + DNS_HEADER_END, q.end - DNS_HEADER_END);
    }
}

void build_servfail(const unsigned char* query, std::size_t query_size, const send_buffer& send) {
    send.reset();
    write_servfail(query, query_size, send);
}
