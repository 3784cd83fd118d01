#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dns_builder.hpp"
#include "log_escape.hpp"
#include "records.hpp"
#include "refusal.hpp"
#include "reply.hpp"
#include "response.hpp"
#include "send_buffer.hpp"
#include "servfail.hpp"
#include "tavrin_dns/constants.hpp"
#include "vorn/std/memory.hpp"
#include "wire.hpp"

namespace {

using wire::bytes;

bytes header(std::uint16_t qdcount, std::uint16_t ancount, std::uint16_t nscount = 0,
             std::uint16_t arcount = 0) {
    return dns::header(0x1234, dns::ANSWER_OK, qdcount, ancount, nscount, arcount);
}

// a.bc, QTYPE A, QCLASS IN: offsets 12 to 21 of a message.
const bytes QUESTION = {0x01, 'a', 0x02, 'b', 'c', 0x00, 0x00, 0x01, 0x00, 0x01};
// An A answer pointing at the question name, ending exactly with its RDATA.
const bytes A_ANSWER = dns::record(dns::TO_QNAME, dns::A, 300, {192, 0, 2, 1});

// Shapes the decoder reads safely.
const bytes NO_ANSWERS = dns::cat({header(1, 0), QUESTION});
const bytes ONE_A = dns::cat({header(1, 1), QUESTION, A_ANSWER});
// CNAME a.bc -> x.a.bc (RDATA at offset 34), then the A record of x.a.bc.
const bytes CNAME_THEN_A = dns::cat(
    {header(1, 2), QUESTION, dns::record(dns::TO_QNAME, dns::CNAME, 60, {0x01, 'x', 0xC0, 0x0C}),
     dns::record(dns::u16(0xC022), dns::A, 60, {192, 0, 2, 7})});
// Authority NS and an OPT record, whose owner is the root: walked, then copied raw.
const bytes WITH_TAIL =
    dns::cat({header(1, 1, 1, 1),
              QUESTION,
              A_ANSWER,
              dns::record(dns::TO_QNAME, dns::NS, 3600, {0x02, 'n', 's', 0xC0, 0x0C}),
              {0x00, 0x00, 0x29, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}});
// RFC 1035 4.1.4: owners in labels, the root alone, and labels ending in a pointer.
const bytes OWNERS_IN_EVERY_FORM =
    dns::cat({header(1, 3), QUESTION, dns::record(dns::name("a.bc"), dns::A, 300, {192, 0, 2, 1}),
              dns::record(dns::name(""), dns::NS, 300, dns::name("ns.a.bc")),
              dns::record(dns::compressed({"www"}, dns::QNAME_AT), dns::A, 300, {192, 0, 2, 2})});
bytes label_question(unsigned char length) {
    bytes name{length};
    name.insert(name.end(), length, 'x');
    return dns::cat({name, {0x00, 0x00, 0x01, 0x00, 0x01}});
}
// RFC 1035 2.3.4: 63 is the longest label.
const bytes LABEL_63 = dns::cat({header(1, 0), label_question(63)});

// Malformed shapes, each cut or bent at one place.
// One byte short of a header.
const bytes SHORT_HEADER = {0x12, 0x34, 0x81, 0x80, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
// A whole header that promises a question and stops.
const bytes HEADER_ONLY = header(1, 0);
// No question to read the domain from.
const bytes QDCOUNT_0 = dns::cat({header(0, 0), QUESTION});
// A second question the decoder would take for an answer.
const bytes QDCOUNT_2 = dns::cat({header(2, 0), QUESTION, QUESTION});
// A label length of 5 with only 2 bytes behind it.
const bytes LABEL_PAST_END = dns::cat({header(1, 0), {0x01, 'a', 0x05, 'b', 'c'}});
// The labels end with the message, before the zero byte.
const bytes NAME_UNTERMINATED = dns::cat({header(1, 0), {0x01, 'a', 0x02, 'b', 'c'}});
// QCLASS one byte short.
const bytes QCLASS_CUT =
    dns::cat({header(1, 0), {0x01, 'a', 0x02, 'b', 'c', 0x00, 0x00, 0x01, 0x00}});
// 0x40 is the extended label type of RFC 6891, not a length.
const bytes LABEL_64 = dns::cat({header(1, 0), label_question(64)});
// A compression pointer in the question, which the decoder reads as a length of 192.
const bytes QUESTION_POINTER = dns::cat({header(1, 0), {0xC0, 0x0C, 0x00, 0x01, 0x00, 0x01}});
// Top bits 10: a reserved label type, not a pointer.
const bytes OWNER_RESERVED_BITS =
    dns::cat({header(1, 1), QUESTION, dns::record(dns::u16(0x800C), dns::A, 300, {192, 0, 2, 1})});
// Only the first byte of the owner pointer.
const bytes OWNER_CUT = dns::cat({header(1, 1), QUESTION, {0xC0}});
// An owner in labels: one label, then 0x40, an extended label type (RFC 6891 6.2.1).
const bytes OWNER_LABEL_TYPE_0x40 = dns::cat(
    {header(1, 1), QUESTION, dns::record({0x01, 'a', 0x40, 0x00}, dns::A, 300, {192, 0, 2, 1})});
// An owner label of 5 bytes with 2 behind it.
const bytes OWNER_LABEL_PAST_END = dns::cat({header(1, 1), QUESTION, {0x01, 'a', 0x05, 'b', 'c'}});
// Owner labels that end with the message, before their zero byte or pointer.
const bytes OWNER_UNTERMINATED = dns::cat({header(1, 1), QUESTION, {0x01, 'a', 0x02, 'b', 'c'}});
// Labels, then only the first byte of the pointer that ends them.
const bytes OWNER_LABELS_POINTER_CUT =
    dns::cat({header(1, 1), QUESTION, {0x03, 'w', 'w', 'w', 0xC0}});
// RDLENGTH's second byte missing.
const bytes FIXED_PART_CUT = dns::cat(
    {header(1, 1), QUESTION, {0xC0, 0x0C, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0x2C, 0x00}});
// RDLENGTH 5 with 4 bytes of RDATA: one past the end.
const bytes RDLENGTH_PAST_END = dns::cat(
    {header(1, 1),
     QUESTION,
     {0xC0, 0x0C, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0x2C, 0x00, 0x05, 192, 0, 2, 1}});
// Two answers counted, one present.
const bytes MORE_ANSWERS_COUNTED = dns::cat({header(1, 2), QUESTION, A_ANSWER});
// An authority record counted and missing.
const bytes AUTHORITY_MISSING = dns::cat({header(1, 1, 1), QUESTION, A_ANSWER});
// The OPT record cut inside its fixed fields.
const bytes ADDITIONAL_CUT =
    dns::cat({header(1, 1, 0, 1), QUESTION, A_ANSWER, {0x00, 0x00, 0x29, 0x10, 0x00}});
// An authority owner with the reserved top bits 10.
const bytes AUTHORITY_OWNER_RESERVED = dns::cat(
    {header(1, 0, 1), QUESTION, dns::record(dns::u16(0x800C), dns::NS, 60, dns::name("ns.a.bc"))});

TEST(response_check, refuses_every_malformed_shape) {
    struct fault_case {
        const char* name;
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
        EXPECT_EQ(check_response(c.message.data(), c.message.size()), c.fault);
        EXPECT_STRNE(describe(c.fault), describe(response_fault::none));
    }
}

// One A-typed answer whose RDATA runs to the end of a message of `size` bytes.
bytes filling(std::size_t size) {
    const bytes head = dns::cat({header(1, 1), QUESTION});
    const std::size_t rdlength = size - head.size() - 12;
    return dns::cat({head, dns::record(dns::TO_QNAME, dns::A, 300, bytes(rdlength, 0x5A))});
}

// A record ending at byte 65535 would pass the length checks but not the
// reader's strict copy check, which would end the process: refused up front.
TEST(response_check, refuses_a_response_that_fills_the_receive_buffer) {
    const bytes longest = filling(DATAGRAM_CAPACITY - 1);
    const bytes filled = filling(DATAGRAM_CAPACITY);
    EXPECT_EQ(check_response(longest.data(), longest.size()), response_fault::none);
    EXPECT_EQ(check_response(filled.data(), filled.size()), response_fault::too_long);

    bytes response = filled;
    const auto out = std::make_unique<send_buffer>();
    const auto refused = build_reply(response.data(), response.size(), *out);
    ASSERT_TRUE(refused.has_value());
    EXPECT_STREQ(refused->stage, MALFORMED_RESPONSE);
    EXPECT_EQ(refused->fault, describe(response_fault::too_long));
}

// With TC set, an upstream may cut its records on purpose: the client gets the
// header and question with TC and no records, and asks again over TCP. Cut
// any other way, or with TC clear, the response is refused.
TEST(response_reply, truncated_on_purpose_passes_on_header_and_question_only) {
    constexpr unsigned char TC = 0x02;
    const auto with_tc = [](bytes message) {
        message[2] |= TC;
        return message;
    };
    // Header bytes 0-3 as received, QDCOUNT 1, no records, the question.
    const bytes header_and_question =
        dns::cat({{0x12, 0x34, 0x81 | TC, 0x80, 0, 1, 0, 0, 0, 0, 0, 0}, QUESTION});
    struct tc_case {
        const char* name;
        bytes response;
        std::optional<response_fault> refused;  // else header_and_question
    };
    const std::vector<tc_case> cases = {
        {"TC, authority missing", with_tc(AUTHORITY_MISSING), std::nullopt},
        {"TC, additional cut", with_tc(ADDITIONAL_CUT), std::nullopt},
        {"TC, answer missing", with_tc(MORE_ANSWERS_COUNTED), std::nullopt},
        {"TC clear, authority missing", AUTHORITY_MISSING, response_fault::record_bounds},
        {"TC clear, additional cut", ADDITIONAL_CUT, response_fault::record_bounds},
        {"TC, question cut", with_tc(QCLASS_CUT), response_fault::question_bounds},
        {"TC, reserved owner", with_tc(AUTHORITY_OWNER_RESERVED), response_fault::record_owner},
    };
    for (const tc_case& c : cases) {
        SCOPED_TRACE(c.name);
        bytes response = c.response;
        const auto out = std::make_unique<send_buffer>();
        const auto refused = build_reply(response.data(), response.size(), *out);
        if (c.refused) {
            ASSERT_TRUE(refused.has_value());
            EXPECT_EQ(refused->fault, describe(*c.refused));
        } else {
            ASSERT_FALSE(refused.has_value()) << refused->fault;
            EXPECT_EQ(wire::written(*out), header_and_question);
        }
    }
}

// The response as the relay sends it back: header, question, answers, tail,
// decoded from a receive buffer whose bytes past the message are `fill`.
bytes rebuild(const bytes& message, unsigned char fill) {
    wire::datagram received(message, fill);
    vorn::byte_reader reader = received.reader();
    std::uint16_t count = 0;
    vorn::mem::fromBytes<false>(message.data() + 6, count);
    const question q(reader);
    std::vector<answer> answers;
    for (std::uint16_t i = 0; i < count; ++i) {
        answers.emplace_back(reader);
    }
    const send_buffer out{};
    out.write(received.data(), DNS_HEADER_END);
    out.write(q);
    for (const answer& a : answers) {
        out.write(a);
    }
    EXPECT_LE(reader.last(), message.size());
    out.write(reader.from(), message.size() - reader.last());
    return wire::written(out);
}

TEST(response_check, accepts_what_decodes_within_the_message) {
    struct valid_case {
        const char* name;
        const bytes& message;
    };
    const std::vector<valid_case> cases = {
        {"no answers", NO_ANSWERS},     {"RDLENGTH exactly at the end", ONE_A},
        {"CNAME then A", CNAME_THEN_A}, {"authority, additional and OPT tail", WITH_TAIL},
        {"label length 63", LABEL_63},  {"owners in every form", OWNERS_IN_EVERY_FORM},
    };
    for (const valid_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(check_response(c.message.data(), c.message.size()), response_fault::none);
        // A stale byte past the message would make the two differ.
        EXPECT_EQ(rebuild(c.message, 0x00), c.message);
        EXPECT_EQ(rebuild(c.message, 0xFF), c.message);
    }
}

TEST(response_servfail, keeps_id_opcode_rd_and_the_question_inside) {
    struct servfail_case {
        const char* name;
        bytes query;
        bytes reply;
    };
    const bytes opt = {0x00, 0x00, 0x29, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    const bytes servfail_header = {0xAB, 0xCD, 0x81, 0x02, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
    const bytes header_alone = {0xAB, 0xCD, 0x81, 0x02, 0x00, 0x00, 0, 0, 0, 0, 0, 0};
    const bytes rd_query = {0xAB, 0xCD, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
    const std::vector<servfail_case> cases = {
        {"question inside, OPT dropped", dns::cat({rd_query, QUESTION, opt}),
         dns::cat({servfail_header, QUESTION})},
        {"question cut", dns::cat({rd_query, {0x01, 'a', 0x02, 'b', 'c', 0x00, 0x00, 0x01, 0x00}}),
         header_alone},
        {"header only", rd_query, header_alone},
        {"label length 0x40", dns::cat({rd_query, label_question(64)}), header_alone},
        {"QDCOUNT 0",
         dns::cat(
             {{0xAB, 0xCD, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, QUESTION}),
         header_alone},
        {"QDCOUNT 2, first question only",
         dns::cat({{0xAB, 0xCD, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
                   QUESTION,
                   QUESTION}),
         dns::cat({servfail_header, QUESTION})},
        // Opcode 5 with AA and TC set and RD clear; every bit of byte 3 set.
        {"opcode copied, RD clear",
         dns::cat(
             {{0xAB, 0xCD, 0x2E, 0xFF, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, QUESTION}),
         dns::cat({{0xAB, 0xCD, 0xA8, 0x02, 0x00, 0x01, 0, 0, 0, 0, 0, 0}, QUESTION})},
    };
    for (const servfail_case& c : cases) {
        SCOPED_TRACE(c.name);
        const send_buffer out{};
        write_servfail(c.query.data(), c.query.size(), out);
        EXPECT_EQ(wire::written(out), c.reply);
    }
}

TEST(response_log_escape, escapes_what_could_forge_a_log_line) {
    struct escape_case {
        std::string name;
        std::string escaped;
    };
    const std::vector<escape_case> cases = {
        {"www.example.com", "www.example.com"},
        {" ~", " ~"},
        {"\x1b[2Jx", "\\027[2Jx"},
        {"a\nINFO", "a\\010INFO"},
        {"\x1f", "\\031"},
        {"a\\b", "a\\092b"},
        {"\x7f", "\\127"},
        {"\xff\x80", "\\255\\128"},
        {std::string("a\0b", 3), "a\\000b"},
    };
    for (const escape_case& c : cases) {
        SCOPED_TRACE(c.escaped);
        EXPECT_EQ(escape_for_log(c.name), c.escaped);
    }
}

}  // namespace
