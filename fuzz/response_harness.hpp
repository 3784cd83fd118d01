#pragma once

#include <optional>

#include "reply_model.hpp"

// Drives the relay's response path without sockets: a relay made of the
// model's own settings, a query received from a client, forwarded, and the
// response completed.
namespace response_harness {

// A query that `response` answers: its ID, RD set, and its first question
// when that is plain, else a fixed question for example.com.
reply_model::bytes query_for(const reply_model::bytes& response);

// The reply the relay makes of `response` to `query`: the response rebuilt,
// or SERVFAIL when it refuses it, with the response in a heap buffer of
// exactly its size so that AddressSanitizer sees any read past it; and, when
// the relay kept it, its answer from the cache to the same query at once.
struct relayed {
    reply_model::bytes reply;
    std::optional<reply_model::bytes> from_cache;
};
relayed relay_reply(const reply_model::bytes& query, const reply_model::bytes& response);

// The SERVFAIL the relay sends `query` (at least 12 bytes) when its exchange
// fails, with the query held the same way.
reply_model::bytes servfail_reply(const reply_model::bytes& query);

}  // namespace response_harness
