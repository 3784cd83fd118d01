/*
 * Turns a stored reply into one for the query at hand, either by copying it whole and patching the
 * ID and name in place, or by building a bare truncated reply from its header.
 */
#include "adapted_reply.hpp"

#include <cstring>

#include "header.hpp"
#include "message_view.hpp"
#include "send_buffer.hpp"
#include "tavrin_dns/constants.hpp"

bool write_adapted(const message_view& reply, const message_view& query, std::size_t limit,
                   const send_buffer& send) {
    const std::size_t question_size = reply.first_question()->end - DNS_HEADER_END;
    send.reset();
    if (reply.size() > limit) {
        dns_header header = read_header(reply.data());
        header.id = read_u16(query.data() + ID_AT);
        header.flags |= FLAG_TC;
        header.qdcount = 1;
        header.ancount = header.nscount = header.arcount = 0;
        write_header(send, header);
        send.write(query.data() + DNS_HEADER_END, question_size);
        return true;
    }
    send.write(reply.data(), reply.size());
    std::memcpy(send.data() + ID_AT, query.data() + ID_AT, 2);
    // The name has the same length in both messages, so overwriting it moves no record and leaves
    // compression offsets pointing where they did.
    std::memcpy(send.data() + DNS_HEADER_END, query.data() + DNS_HEADER_END,
                question_size - QUESTION_FIXED);
    return false;
}
