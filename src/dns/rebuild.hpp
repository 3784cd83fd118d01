#pragma once

#include <cstddef>
#include <vector>

#include "records.hpp"

class message_view;
class send_buffer;

// A response that passed check_response, decoded as the reply is rebuilt
// from it: its question, its answers (each logged at TRACE as it is read),
// and where the records behind the answers begin.
struct decoded_response {
    question q;
    std::size_t question_end;
    std::vector<answer> answers;
    std::size_t tail_at;
};

decoded_response decode_response(const message_view& response);

// Writes the reply into `send`, replacing what it held: header and question
// as received, each answer re-encoded, then the rest of `response` raw.
// Throws std::length_error, leaving `send` to the caller, when it would not fit.
void write_rebuilt(const message_view& response, const decoded_response& decoded,
                   const send_buffer& send);

// RFC 2181 9: a client that gets TC asks again over TCP, so the records an
// upstream cut on purpose are not missed; what it did send of them may be
// cut mid-record, so none goes back. Writes the header of `response` (whose
// question is whole) with that question alone into `send`, replacing what it held.
void write_truncated(const message_view& response, const send_buffer& send);
