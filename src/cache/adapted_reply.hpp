#pragma once

#include <cstddef>

class message_view;
class send_buffer;

// Writes `reply`, a reply to a query of the same question as `query`, into
// `send` as the reply to `query`, replacing what it held: with the query's ID
// and its question's letter case (RFC 4343); its header and question alone
// with TC set when it is longer than `limit` (RFC 2181 9), so that the client
// asks again over TCP. Returns whether it was cut so.
bool write_adapted(const message_view& reply, const message_view& query, std::size_t limit,
                   const send_buffer& send);
