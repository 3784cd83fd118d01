#pragma once

// Responses for the tests of the response checks and the rebuild: shapes the
// decoder reads safely, and malformed ones, each cut or bent at one place.
#include <cstdint>
#include <vector>

#include "dns_builder.hpp"
#include "wire.hpp"

namespace response_shapes {

using wire::bytes;

inline bytes header(std::uint16_t qdcount, std::uint16_t ancount, std::uint16_t nscount = 0,
             std::uint16_t arcount = 0) {
    return dns::header(0x1234, dns::ANSWER_OK, qdcount, ancount, nscount, arcount);
}

// a.bc, QTYPE A, QCLASS IN: offsets 12 to 21 of a message.
inline const bytes QUESTION = {0x01, 'a', 0x02, 'b', 'c', 0x00, 0x00, 0x01, 0x00, 0x01};
// An A answer pointing at the question name, ending exactly with its RDATA.
inline const bytes A_ANSWER = dns::record(dns::TO_QNAME, dns::A, 300, {192, 0, 2, 1});

// Shapes the decoder reads safely.
inline const bytes NO_ANSWERS = dns::cat({header(1, 0), QUESTION});
inline const bytes ONE_A = dns::cat({header(1, 1), QUESTION, A_ANSWER});
// CNAME a.bc -> x.a.bc (RDATA at offset 34), then the A record of x.a.bc.
inline const bytes CNAME_THEN_A = dns::cat(
    {header(1, 2), QUESTION, dns::record(dns::TO_QNAME, dns::CNAME, 60, {0x01, 'x', 0xC0, 0x0C}),
     dns::record(dns::u16(0xC022), dns::A, 60, {192, 0, 2, 7})});
// Authority NS and an OPT record, whose owner is the root: walked, then copied raw.
inline const bytes WITH_TAIL =
    dns::cat({header(1, 1, 1, 1),
              QUESTION,
              A_ANSWER,
              dns::record(dns::TO_QNAME, dns::NS, 3600, {0x02, 'n', 's', 0xC0, 0x0C}),
              {0x00, 0x00, 0x29, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}});
// RFC 1035 4.1.4: owners in labels, the root alone, and labels ending in a pointer.
inline const bytes OWNERS_IN_EVERY_FORM =
    dns::cat({header(1, 3), QUESTION, dns::record(dns::name("a.bc"), dns::A, 300, {192, 0, 2, 1}),
              dns::record(dns::name(""), dns::NS, 300, dns::name("ns.a.bc")),
              dns::record(dns::compressed({"www"}, dns::QNAME_AT), dns::A, 300, {192, 0, 2, 2})});
inline bytes label_question(unsigned char length) {
    bytes name{length};
    name.insert(name.end(), length, 'x');
    return dns::cat({name, {0x00, 0x00, 0x01, 0x00, 0x01}});
}
// RFC 1035 2.3.4: 63 is the longest label.
inline const bytes LABEL_63 = dns::cat({header(1, 0), label_question(63)});

struct named_shape {
    const char* name;
    const bytes& message;
};
// Every shape above, for the tests that hold for each.
inline const std::vector<named_shape> WELL_FORMED = {
    {"no answers", NO_ANSWERS},     {"RDLENGTH exactly at the end", ONE_A},
    {"CNAME then A", CNAME_THEN_A}, {"authority, additional and OPT tail", WITH_TAIL},
    {"label length 63", LABEL_63},  {"owners in every form", OWNERS_IN_EVERY_FORM},
};

// Malformed shapes, each cut or bent at one place.
// One byte short of a header.
inline const bytes SHORT_HEADER = {0x12, 0x34, 0x81, 0x80, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
// A whole header that promises a question and stops.
inline const bytes HEADER_ONLY = header(1, 0);
// No question to read the domain from.
inline const bytes QDCOUNT_0 = dns::cat({header(0, 0), QUESTION});
// A second question the decoder would take for an answer.
inline const bytes QDCOUNT_2 = dns::cat({header(2, 0), QUESTION, QUESTION});
// A label length of 5 with only 2 bytes behind it.
inline const bytes LABEL_PAST_END = dns::cat({header(1, 0), {0x01, 'a', 0x05, 'b', 'c'}});
// The labels end with the message, before the zero byte.
inline const bytes NAME_UNTERMINATED = dns::cat({header(1, 0), {0x01, 'a', 0x02, 'b', 'c'}});
// QCLASS one byte short.
inline const bytes QCLASS_CUT =
    dns::cat({header(1, 0), {0x01, 'a', 0x02, 'b', 'c', 0x00, 0x00, 0x01, 0x00}});
// 0x40 is the extended label type of RFC 6891, not a length.
inline const bytes LABEL_64 = dns::cat({header(1, 0), label_question(64)});
// A compression pointer in the question, which the decoder reads as a length of 192.
inline const bytes QUESTION_POINTER = dns::cat({header(1, 0), {0xC0, 0x0C, 0x00, 0x01, 0x00, 0x01}});
// Top bits 10: a reserved label type, not a pointer.
inline const bytes OWNER_RESERVED_BITS =
    dns::cat({header(1, 1), QUESTION, dns::record(dns::u16(0x800C), dns::A, 300, {192, 0, 2, 1})});
// Only the first byte of the owner pointer.
inline const bytes OWNER_CUT = dns::cat({header(1, 1), QUESTION, {0xC0}});
// An owner in labels: one label, then 0x40, an extended label type (RFC 6891 6.2.1).
inline const bytes OWNER_LABEL_TYPE_0x40 = dns::cat(
    {header(1, 1), QUESTION, dns::record({0x01, 'a', 0x40, 0x00}, dns::A, 300, {192, 0, 2, 1})});
// An owner label of 5 bytes with 2 behind it.
inline const bytes OWNER_LABEL_PAST_END = dns::cat({header(1, 1), QUESTION, {0x01, 'a', 0x05, 'b', 'c'}});
// Owner labels that end with the message, before their zero byte or pointer.
inline const bytes OWNER_UNTERMINATED = dns::cat({header(1, 1), QUESTION, {0x01, 'a', 0x02, 'b', 'c'}});
// Labels, then only the first byte of the pointer that ends them.
inline const bytes OWNER_LABELS_POINTER_CUT =
    dns::cat({header(1, 1), QUESTION, {0x03, 'w', 'w', 'w', 0xC0}});
// RDLENGTH's second byte missing.
inline const bytes FIXED_PART_CUT = dns::cat(
    {header(1, 1), QUESTION, {0xC0, 0x0C, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0x2C, 0x00}});
// RDLENGTH 5 with 4 bytes of RDATA: one past the end.
inline const bytes RDLENGTH_PAST_END = dns::cat(
    {header(1, 1),
     QUESTION,
     {0xC0, 0x0C, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0x2C, 0x00, 0x05, 192, 0, 2, 1}});
// Two answers counted, one present.
inline const bytes MORE_ANSWERS_COUNTED = dns::cat({header(1, 2), QUESTION, A_ANSWER});
// An authority record counted and missing.
inline const bytes AUTHORITY_MISSING = dns::cat({header(1, 1, 1), QUESTION, A_ANSWER});
// The OPT record cut inside its fixed fields.
inline const bytes ADDITIONAL_CUT =
    dns::cat({header(1, 1, 0, 1), QUESTION, A_ANSWER, {0x00, 0x00, 0x29, 0x10, 0x00}});
// An authority owner with the reserved top bits 10.
inline const bytes AUTHORITY_OWNER_RESERVED = dns::cat(
    {header(1, 0, 1), QUESTION, dns::record(dns::u16(0x800C), dns::NS, 60, dns::name("ns.a.bc"))});

}  // namespace response_shapes
