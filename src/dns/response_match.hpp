#pragma once

class message_view;

// Whether `response` may be the upstream's answer to `query` (RFC 5452 9.1):
// the query's ID, QR set, and, when the response's first question can be
// read, the query's question: the name compared without regard to letter
// case, its type and class. A response whose question cannot be read is
// taken, for the response checks to refuse.
bool answers_query(const message_view& query, const message_view& response);
