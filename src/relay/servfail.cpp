/*
 * Builds the reply from the query alone: the buffer is emptied, then a header is written, then the
 * first question's bytes exactly as the client sent them.
 */
#include "servfail.hpp"

#include "header.hpp"
#include "message_view.hpp"
#include "send_buffer.hpp"
#include "tavrin_dns/constants.hpp"
#include "vorn/std/assert.hpp"

void build_servfail(const message_view& query, const send_buffer& send) {
    VORN_ASSERT(query.has_header());
    const auto& asked = query.first_question();
    send.reset();
    // RFC 1035 4.1.1: RCODE 2, server failure.
    write_header(send, own_reply_header(query.data(), RCODE_SERVFAIL, asked ? 1 : 0, 0));
    // With no first question to copy, the header is the whole reply, and the count passed for it
    // above is 0.
    if (asked) {
        send.write(query.data() + DNS_HEADER_END, asked->end - DNS_HEADER_END);
    }
}
