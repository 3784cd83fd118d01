/*
 * Puts questions and answer records through a round trip: wire bytes placed behind a header are
 * decoded through a byte_reader, checked, then written to a send_buffer and compared with the
 * expected bytes. An answer owns its RDATA, so one test follows that pointer through move
 * construction and move assignment. Another covers reset, which changes the NAME pointer of a
 * record already decoded.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dns_builder.hpp"
#include "records.hpp"
#include "send_buffer.hpp"
#include "wire.hpp"

namespace {

using testing::HasSubstr;
using wire::A_RECORD;
using wire::bytes;
using wire::decode_answer;

struct question_case {
    const char* name;
    bytes wire;
    std::string domain;
    // Differs from `wire` where a label holds a dot, which is written back as a label boundary: 3
    // "a.b" becomes 1 "a" 1 "b", four bytes either way.
    bytes rewritten;
};

// One label of 192 bytes, the root byte, QTYPE 1 and QCLASS 1: 198 bytes in all. A decoder that
// took 0xC0 for a compression pointer would step over two bytes here instead of 193.
bytes long_label_question() {
    bytes out{0xC0};
    out.insert(out.end(), 192, 'x');
    out.insert(out.end(), {0x00, 0x00, 0x01, 0x00, 0x01});
    return out;
}

TEST(records_question, decodes_and_writes_back) {
    const bytes plain = {0x01, 'a', 0x02, 'b', 'c', 0x00, 0x00, 0x01, 0x00, 0x01};
    const std::vector<question_case> cases = {
        {"two labels", plain, "a.bc", plain},
        {"root", {0x00, 0x00, 0x02, 0x00, 0x01}, "", {0x00, 0x00, 0x02, 0x00, 0x01}},
        {"label holding a dot",
         {0x03, 'a', '.', 'b', 0x00, 0x00, 0x01, 0x00, 0x01},
         "a.b",
         {0x01, 'a', 0x01, 'b', 0x00, 0x00, 0x01, 0x00, 0x01}},
        {"dot at a label's end",
         {0x02, 'a', '.', 0x00, 0x00, 0x01, 0x00, 0x01},
         "a.",
         {0x01, 'a', 0x00, 0x00, 0x00, 0x01, 0x00, 0x01}},
        {"case and high bytes kept",
         {0x03, 'A', 0x80, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x01},
         "A\x80\xFF",
         {0x03, 'A', 0x80, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x01}},
        // No pointers in the question: 0xC0 is a length of 192.
        {"0xC0 length byte", long_label_question(), std::string(192, 'x'), long_label_question()},
    };
    for (const question_case& c : cases) {
        SCOPED_TRACE(c.name);
        wire::datagram d(wire::behind_header(c.wire));
        const vorn::byte_reader reader = d.reader();
        const question q(reader);
        EXPECT_EQ(q(), c.domain);
        // The reader has to stop right behind QCLASS, because a record that follows is read from
        // that position.
        EXPECT_EQ(reader.last(), DNS_HEADER_END + c.wire.size());
        const send_buffer out{};
        out.write(q);
        EXPECT_EQ(wire::written(out), c.rewritten);
    }
}

TEST(records_answer, decodes_logs_and_writes_back) {
    struct answer_case {
        const char* name;
        bytes wire;
        // NAME, TYPE, CLASS, TTL and RDLENGTH in decimal; 49164 is 0xC00C, the pointer to offset
        // 12.
        std::string trace;
    };
    const bytes big_ttl = dns::record(dns::TO_QNAME, dns::A, 0x80000000u, {1, 2, 3, 4});
    const std::vector<answer_case> cases = {
        {"A record", A_RECORD, "49164, 1, 1, 300, 4"},
        // %d shows a TTL of 2^31 or more negative.
        {"TTL 2^31", big_ttl, "49164, 1, 1, -2147483648, 4"},
        {"empty RDATA", dns::record(dns::TO_QNAME, 10, 0, {}), "49164, 10, 1, 0, 0"},
        // An owner that ends in the root label shows NAME as 0; one that ends
        // in a pointer shows that pointer.
        {"owner in labels", dns::record(dns::name("a.bc"), dns::A, 300, {1, 2, 3, 4}),
         "0, 1, 1, 300, 4"},
        {"owner is the root", dns::record(dns::name(""), dns::NS, 60, {0x00}), "0, 2, 1, 60, 1"},
        {"labels then a pointer",
         dns::record(dns::compressed({"www"}, dns::QNAME_AT), dns::A, 300, {1, 2, 3, 4}),
         "49164, 1, 1, 300, 4"},
    };
    for (const answer_case& c : cases) {
        SCOPED_TRACE(c.name);
        wire::datagram d(wire::behind_header(c.wire));
        const std::size_t end = DNS_HEADER_END + c.wire.size();
        // The walk and the decoder agree on where the record ends.
        const walk walked = answer::walk_at(d.data(), end, DNS_HEADER_END);
        EXPECT_EQ(walked.fault, wire_fault::none);
        EXPECT_EQ(walked.end, end);
        const vorn::byte_reader reader = d.reader();
        // Decoding itself writes the log line, so the answer has to be constructed inside the
        // captured call; the vector keeps it alive for the checks after it.
        std::vector<answer> decoded;
        const std::string log = wire::stdout_of([&] { decoded.emplace_back(reader); });
        EXPECT_THAT(log, HasSubstr(c.trace));
        EXPECT_EQ(reader.last(), end);
        // Holds for the empty RDATA too: a length of 0 still gives a pointer that is not null.
        EXPECT_NE(decoded[0].rdata(), nullptr);
        const send_buffer out{};
        out.write(decoded[0]);
        // The owner comes back in full, labels included, although the log line shows no more than
        // 0 or the final pointer for it.
        EXPECT_EQ(wire::written(out), c.wire);
    }
}

TEST(records_answer, reset_merges_the_low_14_bits) {
    struct reset_case {
        std::uint16_t name;
        std::size_t offset;
        std::uint16_t merged;
    };
    // The offset is ORed into NAME rather than replacing the old one: 0x2B | 0x0C is 0x2F. Bits
    // above the low 14 are dropped first, so 0x4001 adds just 1 to 0xC000.
    const std::vector<reset_case> cases = {
        {0xC00C, 12, 0xC00C},
        {0xC02B, 12, 0xC02F},
        {0xC000, 0x4001, 0xC001},
    };
    for (const reset_case& c : cases) {
        SCOPED_TRACE(c.name);
        const answer a = decode_answer(dns::record(dns::u16(c.name), dns::A, 300, {1, 2, 3, 4}));
        a.reset(c.offset);
        EXPECT_EQ(a.name(), c.merged);
    }
}

TEST(records_answer, move_leaves_one_owner) {
    answer source = decode_answer(A_RECORD);
    const unsigned char* rdata = source.rdata();

    answer moved(std::move(source));
    EXPECT_EQ(moved.rdata(), rdata);
    // The source gives up the array but keeps its plain fields, so its type and length no longer
    // say that there is RDATA to read.
    EXPECT_EQ(source.rdata(), nullptr);
    EXPECT_EQ(source.name(), 0xC00C);
    EXPECT_EQ(source.type(), 1);
    EXPECT_EQ(source.rdlength(), 4);

    // The target's own array is released; ASan reports a leak or a double free.
    answer target = decode_answer(dns::record(dns::TO_QNAME, dns::AAAA, 60, bytes(16, 0x20)));
    target = std::move(moved);
    EXPECT_EQ(target.rdata(), rdata);
    EXPECT_EQ(target.type(), 1);
    EXPECT_EQ(moved.rdata(), nullptr);
    const send_buffer out{};
    out.write(target);
    // Writing the target shows that nothing of its former AAAA record, such as the RDLENGTH of 16,
    // outlived the assignment.
    EXPECT_EQ(wire::written(out), A_RECORD);
}

}  // namespace
