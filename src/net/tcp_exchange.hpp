#pragma once

#include <asio/ip/address.hpp>
#include <span>

#include "message_view.hpp"
#include "upstream.hpp"

// The exchange of a query that came over TCP: a fresh connection to
// `upstream` port 53 for each query, the query behind its two-byte length,
// and the response read behind its own into `response`. Connecting, sending
// and receiving share one UPSTREAM_DEADLINE. A response that answers_query
// does not take (another ID or question) is skipped and the next one read;
// the one it takes is refused when the stream ends inside it or more bytes
// follow it. Throws upstream_timeout at the deadline, upstream_stopped when a
// stop signal comes first, and std::runtime_error or the socket's error for
// the rest.
message_view exchange_over_tcp(const asio::ip::address& upstream, const message_view& query,
                               std::span<unsigned char> response, exchange_source& sent_from);
