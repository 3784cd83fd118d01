/*
 * Decides whether a received response can be decoded, and names the first fault it meets. The
 * check goes from the header to the question, the answers and then the authority and additional
 * records, each walk starting where the one before it ended. Walk faults are translated by
 * section, so the same wire_fault gives a different response_fault for a question, an answer or a
 * later record.
 */
#include "response_check.hpp"

#include <cstdint>

#include "message_view.hpp"
#include "records.hpp"
#include "tavrin_dns/constants.hpp"

namespace {

// Meant for a walk that has failed: any value but label_type, even none, becomes a bounds fault.
// The two mappings below work alike.
response_fault question_fault(wire_fault fault) {
    return fault == wire_fault::label_type ? response_fault::bad_label
                                           : response_fault::question_bounds;
}

response_fault answer_fault(wire_fault fault) {
    return fault == wire_fault::label_type ? response_fault::answer_owner
                                           : response_fault::answer_bounds;
}

response_fault record_fault(wire_fault fault) {
    return fault == wire_fault::label_type ? response_fault::record_owner
                                           : response_fault::record_bounds;
}

// Walks `count` records from `pos`; each owner and RDATA as an answer's.
struct records_walk {
    wire_fault fault;
    // With a fault, the start of the failing record; otherwise the offset behind the last one, or
    // the starting position when the count is 0.
    std::size_t end;
};

records_walk walk_records(const unsigned char* data, std::size_t size, std::size_t pos,
                          std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const walk r = answer::walk_at(data, size, pos);
        if (r.fault != wire_fault::none) {
            return {r.fault, pos};
        }
        pos = r.end;
    }
    return {wire_fault::none, pos};
}

}  // namespace

response_fault check_response(const message_view& response) {
    const unsigned char* data = response.data();
    const std::size_t size = response.size();
    // Comes first because the counts read further down lie inside the header.
    if (!response.has_header()) {
        return response_fault::too_short;
    }
    // A record ending at the last byte would fail the reader's strict copy
    // check; no IPv4 datagram (at most 65507 bytes) comes near it.
    if (size >= DATAGRAM_CAPACITY) {
        return response_fault::too_long;
    }
    // The relay reads exactly one question: a second would be taken for an answer.
    if (response.qdcount() != 1) {
        return response_fault::question_count;
    }
    if (!response.single_question()) {
        return question_fault(response.question_fault());
    }
    const records_walk answers =
        walk_records(data, size, response.first_question()->end, response.ancount());
    if (answers.fault != wire_fault::none) {
        return answer_fault(answers.fault);
    }
    // Widened before adding, since two 16-bit counts can sum to 131070. One walk covers both
    // sections because their faults are reported alike.
    const std::uint32_t rest =
        std::uint32_t{read_u16(data + NSCOUNT_AT)} + read_u16(data + ARCOUNT_AT);
    const records_walk tail = walk_records(data, size, answers.end, rest);
    if (tail.fault != wire_fault::none) {
        return record_fault(tail.fault);
    }
    return response_fault::none;
}

// A cut question does not qualify, since write_truncated copies the question whole; nor does a
// reserved label type, which is malformed rather than cut short.
bool cut_after_question(response_fault fault) {
    return fault == response_fault::answer_bounds || fault == response_fault::record_bounds;
}

const char* describe(response_fault fault) {
    switch (fault) {
        case response_fault::none:
            return "well-formed";
        case response_fault::too_short:
            return "shorter than a DNS header";
        case response_fault::too_long:
            return "fills the whole receive buffer";
        case response_fault::question_count:
            return "question count is not 1";
        case response_fault::question_bounds:
            return "question runs past the end";
        case response_fault::bad_label:
            return "question label length of 64 or more";
        case response_fault::answer_owner:
            return "answer owner name holds a reserved label type";
        case response_fault::answer_bounds:
            return "answer runs past the end";
        case response_fault::record_owner:
            return "authority or additional owner name holds a reserved label type";
        case response_fault::record_bounds:
            return "authority or additional record runs past the end";
    }
    // Reached only by a value outside the enumerators, as the switch returns for each of them.
    return "unknown fault";
}
