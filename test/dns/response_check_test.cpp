/*
 * Hands whole response messages to check_response and compares the single response_fault it
 * returns. The malformed shapes go through the message in order: header, question, answers, then
 * the authority and additional records, whose faults are reported apart from those of answers. A
 * bounds fault means that something runs past the end, an owner or label fault that a length byte
 * has a form not accepted there. The remaining tests fix the largest accepted size and the shapes
 * that must pass.
 */
#include <gtest/gtest.h>

#include <vector>

#include "message_view.hpp"
#include "response_check.hpp"
#include "response_shapes.hpp"
#include "tavrin_dns/constants.hpp"

namespace {

using namespace response_shapes;

TEST(response_check, refuses_every_malformed_shape) {
    struct fault_case {
        const char* name;
        // A reference, so whatever a row names has to outlive the table; a temporary message here
        // would dangle.
        const bytes& message;
        response_fault fault;
    };
    const std::vector<fault_case> cases = {
        {"short header", SHORT_HEADER, response_fault::too_short},
        {"header only", HEADER_ONLY, response_fault::question_bounds},
        {"QDCOUNT 0", QDCOUNT_0, response_fault::question_count},
        {"QDCOUNT 2", QDCOUNT_2, response_fault::question_count},
        {"label past the end", LABEL_PAST_END, response_fault::question_bounds},
        {"name unterminated", NAME_UNTERMINATED, response_fault::question_bounds},
        {"QCLASS cut", QCLASS_CUT, response_fault::question_bounds},
        {"label length 0x40", LABEL_64, response_fault::bad_label},
        {"label length 0xC0", QUESTION_POINTER, response_fault::bad_label},
        {"owner with reserved bits", OWNER_RESERVED_BITS, response_fault::answer_owner},
        {"owner pointer cut", OWNER_CUT, response_fault::answer_bounds},
        {"owner label type 0x40", OWNER_LABEL_TYPE_0x40, response_fault::answer_owner},
        {"owner label past the end", OWNER_LABEL_PAST_END, response_fault::answer_bounds},
        {"owner unterminated", OWNER_UNTERMINATED, response_fault::answer_bounds},
        {"owner labels, pointer cut", OWNER_LABELS_POINTER_CUT, response_fault::answer_bounds},
        {"fixed part cut", FIXED_PART_CUT, response_fault::answer_bounds},
        {"RDLENGTH one past the end", RDLENGTH_PAST_END, response_fault::answer_bounds},
        {"more answers counted", MORE_ANSWERS_COUNTED, response_fault::answer_bounds},
        {"authority counted, missing", AUTHORITY_MISSING, response_fault::record_bounds},
        {"additional record cut", ADDITIONAL_CUT, response_fault::record_bounds},
        {"authority owner reserved", AUTHORITY_OWNER_RESERVED, response_fault::record_owner},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check_response(message_view(c.message)), c.fault);
        // A refusal must not be described like a response without fault. Two faults that share one
        // text would still pass.
        EXPECT_STRNE(describe(c.fault), describe(response_fault::none));
    }
}

// One A-typed answer whose RDATA runs to the end of a message of `size` bytes.
bytes filling(std::size_t size) {
    const bytes head = dns::cat({header(1, 1), QUESTION});
    // The 12 bytes are the record's own: a 2-byte owner pointer, then TYPE 2, CLASS 2, TTL 4 and
    // RDLENGTH 2. `size` must be at least head.size() + 12, or the unsigned subtraction wraps
    // round.
    const std::size_t rdlength = size - head.size() - 12;
    return dns::cat({head, dns::record(dns::TO_QNAME, dns::A, 300, bytes(rdlength, 0x5A))});
}

// A record ending at byte 65535 would pass the length checks but not the
// reader's strict copy check, which would end the process: refused up front.
TEST(response_check, refuses_a_response_that_fills_the_receive_buffer) {
    // The two messages differ by one byte of RDATA, so the limit is pinned from both sides: one
    // byte below the capacity is accepted, the capacity itself is not.
    const bytes longest = filling(DATAGRAM_CAPACITY - 1);
    const bytes filled = filling(DATAGRAM_CAPACITY);
    EXPECT_EQ(check_response(message_view(longest)), response_fault::none);
    EXPECT_EQ(check_response(message_view(filled)), response_fault::too_long);
}

TEST(response_check, accepts_what_decodes_within_the_message) {
    for (const named_shape& c : WELL_FORMED) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check_response(message_view(c.message)), response_fault::none);
    }
}

}  // namespace
