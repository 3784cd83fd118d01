#pragma once

class message_view;
class send_buffer;

// Writes a SERVFAIL reply to `query` (at least a header) into `send`,
// replacing what it held: the query's ID and first question, QR set, opcode
// and RD copied, RCODE 2.
void build_servfail(const message_view& query, const send_buffer& send);
