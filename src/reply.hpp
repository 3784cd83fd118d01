#pragma once

#include <cstddef>

class send_buffer;

// Writes into `send` the reply to `query` (at least 12 bytes) built from the
// upstream's `response` of `out_bytes` bytes: the response itself, its
// address records rewritten when the name is disallowed, or SERVFAIL when it
// cannot be read safely. Reads no byte of `response` at or past `out_bytes`.
void build_reply(const unsigned char* query, std::size_t query_size, unsigned char* response,
                 std::size_t out_bytes, const send_buffer& send);
