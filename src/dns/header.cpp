/*
 * Converts between a message's header bytes and dns_header, and builds the header of a reply from
 * its query.
 */
#include "header.hpp"

#include "send_buffer.hpp"
#include "tavrin_dns/constants.hpp"

dns_header read_header(const unsigned char* message) {
    return {read_u16(message + ID_AT),       message[FLAGS_AT],
            message[RCODE_AT],               read_u16(message + QDCOUNT_AT),
            read_u16(message + ANCOUNT_AT), read_u16(message + NSCOUNT_AT),
            read_u16(message + ARCOUNT_AT)};
}

void write_header(const send_buffer& out, const dns_header& header) {
    // Room for the whole header is ensured once, ahead of the field writes, which must follow wire
    // order.
    out.ensure_room(DNS_HEADER_END);
    out.write(header.id);
    out.write(header.flags);
    out.write(header.codes);
    out.write(header.qdcount);
    out.write(header.ancount);
    out.write(header.nscount);
    out.write(header.arcount);
}

dns_header own_reply_header(const unsigned char* query, std::uint8_t codes,
                            std::uint16_t qdcount, std::uint16_t ancount) {
    // The query's other flag bits are masked off: 0x03 (TC and RD) becomes 0x81 (QR and RD).
    const auto flags = static_cast<std::uint8_t>(FLAG_QR | (query[FLAGS_AT] & (FLAG_OPCODE | FLAG_RD)));
    return {read_u16(query + ID_AT), flags, codes, qdcount, ancount, 0, 0};
}
