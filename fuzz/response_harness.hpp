#pragma once

#include "reply_model.hpp"

// Drives the relay's response path without sockets.
namespace response_harness {

// A query that `response` answers: its ID, RD set, and its first question
// when that is plain, else a fixed question for example.com.
reply_model::bytes query_for(const reply_model::bytes& response);

// The reply the relay makes from `response`: build_reply's, or SERVFAIL when
// it refuses, with the response in a heap buffer of exactly its size so that
// AddressSanitizer sees any read past it.
reply_model::bytes relay_reply(const reply_model::bytes& query, const reply_model::bytes& response);

// The SERVFAIL build_servfail makes for `query` (at least 12 bytes), held
// the same way.
reply_model::bytes servfail_reply(const reply_model::bytes& query);

}  // namespace response_harness
