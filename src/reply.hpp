#pragma once

#include <cstddef>

class send_buffer;

// The reader's bound over a response: the receive buffer's capacity. No IPv4
// datagram reaches it, so a record that ends exactly at the received length
// still passes the reader's copy check.
inline constexpr std::size_t RESPONSE_CAPACITY = 65535;

// Writes into `send` the reply to `query` (at least 12 bytes) built from the
// upstream's `response` of `out_bytes` bytes: the response itself, its A
// records rewritten when the name is disallowed, or SERVFAIL when it cannot
// be read safely. Reads no byte of `response` at or past `out_bytes`.
void build_reply(const unsigned char* query, std::size_t query_size, unsigned char* response,
                 std::size_t out_bytes, const send_buffer& send);

// Writes SERVFAIL for `query` into `send`, replacing what it held.
void build_servfail(const unsigned char* query, std::size_t query_size, const send_buffer& send);
