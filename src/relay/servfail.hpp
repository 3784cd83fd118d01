#pragma once

#include <cstddef>

class send_buffer;

// Writes a SERVFAIL reply to `query` (at least 12 bytes) into `out` behind
// what it holds: the query's ID and first question, QR set, opcode and RD
// copied, RCODE 2.
void write_servfail(const unsigned char* query, std::size_t size, const send_buffer& out);

// Writes SERVFAIL for `query` into `send`, replacing what it held.
void build_servfail(const unsigned char* query, std::size_t query_size, const send_buffer& send);
