#pragma once

#include <cstddef>
#include <cstdint>

#include "filter.hpp"

class send_buffer;

// How a disallowed name is answered without the upstream.
struct local_policy {
    // Off: every query goes upstream (BLOCK_ADS).
    bool enabled;
    // A and AAAA get the replacement addresses, other types no answer; off:
    // NXDOMAIN (REDIRECT_ADS).
    bool redirect;
    std::uint32_t ttl;
    const replacement& with;
    const name_matcher& matcher;
};

// The built-in policy; its matcher is checked at the first call.
const local_policy& built_in_local_policy();

// When `policy` is enabled and `query` (`size` bytes, at least a header) is a
// well-formed query (opcode QUERY, exactly one question that parses, a name
// of at most 255 bytes) for a disallowed name, writes the answer into `send`,
// replacing what it held, and returns true. The answer keeps the query's ID,
// opcode, RD and CD, sets QR and RA, and carries the question as it came;
// its one record, if any, points its owner at the question. Otherwise writes
// nothing and returns false: the query takes the upstream's path.
bool answer_locally(const unsigned char* query, std::size_t size, const send_buffer& send,
                    const local_policy& policy = built_in_local_policy());
