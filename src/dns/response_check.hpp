#pragma once

class message_view;

// Why a response from the upstream is refused.
enum class response_fault {
    none,
    too_short,        // fewer than 12 bytes
    too_long,         // fills the receive buffer: cut short, or past the reader's bound
    question_count,   // QDCOUNT is not 1
    question_bounds,  // the question's labels or QTYPE/QCLASS pass the end
    bad_label,        // a question label length of 64 or more
    answer_owner,     // an answer's owner name holds a reserved label type
    answer_bounds,    // an answer's owner, fixed fields or RDATA pass the end
    record_owner,     // an authority or additional owner holds a reserved label type
    record_bounds,    // an authority or additional record passes the end
};

// Whether the records that `fault` found cut come after the question, so
// that a response truncated on purpose (TC) can still be answered from it.
bool cut_after_question(response_fault fault);

// Checks a received response with the records' own walks, every record of
// every section, so that decoding never reads past its end and the records
// copied raw behind the answers are whole.
response_fault check_response(const message_view& response);

// The text for a WARN line.
const char* describe(response_fault fault);
