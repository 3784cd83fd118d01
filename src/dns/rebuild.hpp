#pragma once

#include <cstddef>
#include <optional>

#include "refusal.hpp"

class send_buffer;

// Writes into `send` the reply built from the upstream's `response` of
// `out_bytes` bytes: the response itself, its address records rewritten when
// the name is disallowed; or, when the upstream cut it on purpose (TC) inside
// its records, its header and question alone. Returns why it cannot be
// relayed instead, leaving `send` to the caller. Reads no byte of `response`
// at or past `out_bytes`.
std::optional<refusal> build_reply(unsigned char* response, std::size_t out_bytes,
                                   const send_buffer& send);
