#pragma once

#include <cstdint>

#include "address_rewrite.hpp"
#include "name_decision.hpp"
#include "name_matcher.hpp"

class message_view;
class send_buffer;

// How a disallowed name is answered without the upstream.
struct local_policy {
    // A and AAAA get the replacement addresses, other types no answer; off:
    // NXDOMAIN.
    bool redirect;
    std::uint32_t ttl;
    const replacement& with;
    const name_matcher& matcher;
};

// When `query` is a well-formed query (opcode QUERY, exactly one question
// that lies within it, a name of at most 255 bytes) for a disallowed name,
// writes the answer into `send`, replacing what it held, and returns true.
// The answer keeps the query's ID, opcode, RD and CD, sets QR and RA, and
// carries the question as it came; its one record, if any, points its owner
// at the question. Otherwise writes nothing and returns false: the query
// takes the upstream's path.
bool answer_locally(const message_view& query, const send_buffer& send,
                    const local_policy& policy);

// The same answer to `query`, forwarded, when `decided` (by an alias of its
// response) found it disallowed after all: the client gets it in place of
// the upstream's response. False, writing nothing, for a query that
// answer_locally would not answer.
bool answer_in_place(const message_view& query, const send_buffer& send,
                     const local_policy& policy, const name_decision& decided);
