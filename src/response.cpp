/*
 * Walks a response from its header through the question and each answer, every walk starting where
 * the one before ended, and reports the first fault met. Records after the answers are not walked.
 */
#include "response.hpp"

#include <cstdint>

#include "records.hpp"
#include "tavrin_dns/constants.hpp"
#include "tavrin_dns/util.hpp"

namespace {

// Any fault but label_type is reported as bounds, so a new kind of wire_fault would need its own
// case here and in answer_fault().
response_fault question_fault(wire_fault fault) {
    return fault == wire_fault::label_type ? response_fault::bad_label
                                           : response_fault::question_bounds;
}

response_fault answer_fault(wire_fault fault) {
    return fault == wire_fault::label_type ? response_fault::answer_owner
                                           : response_fault::answer_bounds;
}

}  // namespace

response_fault check_response(const unsigned char* data, std::size_t size) {
    // Must come first: the two counts read below lie inside these 12 bytes.
    if (size < DNS_HEADER_END) {
        return response_fault::too_short;
    }
    // A response of exactly the capacity is refused too, as it may have been cut there; 65534
    // bytes is the most that passes.
    if (size >= RESPONSE_CAPACITY) {
        return response_fault::too_long;
    }
    // The relay reads exactly one question: a second would be taken for an answer.
    if (read_u16(data + QDCOUNT_AT) != 1) {
        return response_fault::question_count;
    }
    const walk q = question::walk_at(data, size, DNS_HEADER_END);
    if (q.fault != wire_fault::none) {
        return question_fault(q.fault);
    }
    std::size_t pos = q.end;
    // ANCOUNT is only the sender's claim: a count of 65535 in a short response ends at the first
    // walk that reports a fault.
    for (std::uint16_t i = 0, count = read_u16(data + ANCOUNT_AT); i < count; ++i) {
        const walk a = answer::walk_at(data, size, pos);
        if (a.fault != wire_fault::none) {
            return answer_fault(a.fault);
        }
        pos = a.end;
    }
    return response_fault::none;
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
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new fault lacks its text.
    return "unknown fault";
}
