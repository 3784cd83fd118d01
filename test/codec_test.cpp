/*
 * Checks how the DNS codec reads and writes bytes: integers, questions and resource records are
 * decoded through a byte_reader, written into a send_buffer and compared with the bytes expected.
 * Wire data is placed behind a header, because a reader's cursor starts at DNS_HEADER_END, and
 * reader.last() then tells how far decoding went. The two sides fail differently: a read past the
 * reader's bound ends the process with status 1, which takes death tests, while a write past the
 * buffer's capacity throws std::length_error and leaves the buffer as it was.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dns_builder.hpp"
#include "records.hpp"
#include "send_buffer.hpp"
#include "tavrin_dns/util.hpp"
#include "vorn/std/memory.hpp"
#include "wire.hpp"

namespace {

using testing::HasSubstr;
using wire::bytes;

// RFC 1035 4.1.3: NAME 0xC00C, TYPE A, CLASS IN, TTL 300, RDLENGTH 4, 192.0.2.1.
const bytes A_RECORD = {0xC0, 0x0C, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,
                        0x01, 0x2C, 0x00, 0x04, 0xC0, 0x00, 0x02, 0x01};

// The datagram is gone when this returns, so the answer has to hold its own copy of the RDATA.
answer decode_answer(const bytes& record) {
    wire::datagram d(wire::behind_header(record));
    return answer(d.reader());
}

// The same bytes are read by the bare conversion and then through the reader: 00 00 01 2C is 256 +
// 44 = 300. The reader is const, yet its cursor moves by 2 + 4 bytes, which last() shows.
TEST(codec_byte_order, reads_big_endian) {
    const bytes two = {0x00, 0x01};
    const bytes four = {0x00, 0x00, 0x01, 0x2C};
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    vorn::mem::fromBytes<false>(two.data(), u16);
    EXPECT_EQ(u16, 1);
    vorn::mem::fromBytes<false>(four.data(), u32);
    EXPECT_EQ(u32, 300u);

    wire::datagram d(wire::behind_header({0x00, 0x01, 0x00, 0x00, 0x01, 0x2C}));
    const vorn::byte_reader reader = d.reader();
    reader.to(u16);
    reader.to(u32);
    EXPECT_EQ(u16, 1);
    EXPECT_EQ(u32, 300u);
    EXPECT_EQ(reader.last(), DNS_HEADER_END + 6);
}

// The argument's type decides how many bytes are written, hence the explicit types: two, four, and
// one for each kind of char, eight in all.
TEST(codec_byte_order, writes_big_endian) {
    const send_buffer out{};
    out.write(std::uint16_t{0x0102});
    out.write(std::uint32_t{1});
    out.write(static_cast<unsigned char>(0xAB));
    out.write('x');
    EXPECT_EQ(wire::written(out), (bytes{0x01, 0x02, 0x00, 0x00, 0x00, 0x01, 0xAB, 'x'}));
}

// The reader over the first BOUND bytes of a larger buffer, so that a read
// past the bound would still touch memory the test owns.
constexpr std::size_t BOUND = 20;

struct reader_case {
    const char* name;
    std::size_t at;  // cursor before the read
    std::function<void(vorn::byte_reader&)> read;
    const char* condition;  // the failed check, for the case one past the limit
};

// Each cursor is the last one from which the read still succeeds, so one more must fail. For
// uint16_t, 18 + 2 <= 20 holds and 19 + 2 does not; for the copy of 4, 15 + 4 < 20 holds and 16 +
// 4 does not. A changed check needs both its cursor and its text changed here.
const std::vector<reader_case> READER_LIMITS = {
    {"next", BOUND - 1, [](vorn::byte_reader& r) { r.next(); }, "_current_byte < _size"},
    {"from", BOUND - 1, [](vorn::byte_reader& r) { r.from(); }, "_current_byte < _size"},
    {"to<uint16_t>", BOUND - 2,
     [](vorn::byte_reader& r) {
         std::uint16_t v;
         r.to(v);
     },
     "_current_byte + sizeof(T) <= _size"},
    {"to<uint32_t>", BOUND - 4,
     [](vorn::byte_reader& r) {
         std::uint32_t v;
         r.to(v);
     },
     "_current_byte + sizeof(T) <= _size"},
    // copy refuses a range that ends exactly at the bound.
    {"copy of 4", BOUND - 5,
     [](vorn::byte_reader& r) {
         unsigned char target[4];
         unsigned char* out = target;
         r.copy(out, 4);
     },
     "_current_byte + size < _size"},
};

// `at` counts from the start of the message and must not be below DNS_HEADER_END, or the unsigned
// subtraction wraps. For cursor 19 it skips 19 - 12 = 7 bytes. `storage` must outlive the reader.
vorn::byte_reader reader_at(bytes& storage, std::size_t at) {
    vorn::byte_reader reader(storage.data(), BOUND);
    reader.skip(at - DNS_HEADER_END);
    return reader;
}

// There is nothing to expect after the read: a failed check would end the whole test process.
TEST(codec_byte_reader, reads_up_to_its_limit) {
    for (const reader_case& c : READER_LIMITS) {
        SCOPED_TRACE(c.name);
        bytes storage(2 * BOUND, 0x00);
        vorn::byte_reader reader = reader_at(storage, c.at);
        c.read(reader);
    }
}

// EXPECT_EXIT matches only standard error, so the child points its standard output there before it
// reads. The quotes around the condition make the match cover the whole of it, so a longer or
// shorter check does not pass for it.
TEST(codec_byte_reader_DeathTest, refuses_one_past_its_limit) {
    for (const reader_case& c : READER_LIMITS) {
        SCOPED_TRACE(c.name);
        bytes storage(2 * BOUND, 0x00);
        vorn::byte_reader reader = reader_at(storage, c.at + 1);
        // The report is a log line on standard output.
        EXPECT_EXIT(
            {
                ::dup2(STDERR_FILENO, STDOUT_FILENO);
                c.read(reader);
            },
            testing::ExitedWithCode(1), HasSubstr(std::string("'") + c.condition + "'"));
    }
}

// skip() itself checks nothing: from 19 it moves the cursor to 24, beyond the bound of 20, and the
// process lives on. Whoever skips learns of it only when something is read.
TEST(codec_byte_reader_DeathTest, skip_past_the_bound_fails_at_the_next_read) {
    bytes storage(2 * BOUND, 0x00);
    vorn::byte_reader reader = reader_at(storage, BOUND - 1);
    reader.skip(5);
    EXPECT_EQ(reader.last(), BOUND + 4);
    EXPECT_EXIT(
        {
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
            reader.next();
        },
        testing::ExitedWithCode(1), HasSubstr("'_current_byte < _size'"));
}

struct question_case {
    const char* name;
    bytes wire;
    std::string domain;
    // What writing the decoded question gives. It differs from `wire` when a label holds a dot,
    // since the name is kept as dotted text and split at its dots again.
    bytes rewritten;
};

// One label of 192 bytes, the root label, then type 1 and class 1: 198 bytes in all.
bytes long_label_question() {
    bytes out{0xC0};
    out.insert(out.end(), 192, 'x');
    out.insert(out.end(), {0x00, 0x00, 0x01, 0x00, 0x01});
    return out;
}

TEST(codec_question, decodes_and_writes_back) {
    const bytes plain = {0x01, 'a', 0x02, 'b', 'c', 0x00, 0x00, 0x01, 0x00, 0x01};
    // The label "a.b" of three bytes comes back as two labels of one byte each. In "a." the dot is
    // followed by nothing, which is written as an empty label before the closing root label, so
    // two zero bytes follow the 'a'.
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
        // Decoding must stop right behind the class, where the next part of a message would begin.
        EXPECT_EQ(reader.last(), DNS_HEADER_END + c.wire.size());
        const send_buffer out{};
        out.write(q);
        EXPECT_EQ(wire::written(out), c.rewritten);
    }
}

// The trace lists name, type, class, TTL and RDLENGTH in that order; 49164 is 0xC00C, the pointer
// to the question's name. Only the trace shortens an owner written in labels: writing the record
// back must give all its bytes again.
TEST(codec_answer, decodes_logs_and_writes_back) {
    struct answer_case {
        const char* name;
        bytes wire;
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
        // The answer is built inside the capture, as decoding is what prints the trace, but is
        // needed after it. The vector starts empty and gives it a place that outlives the lambda.
        std::vector<answer> decoded;
        const std::string log = wire::stdout_of([&] { decoded.emplace_back(reader); });
        EXPECT_THAT(log, HasSubstr(c.trace));
        EXPECT_EQ(reader.last(), end);
        // Holds for empty RDATA too, so a null pointer is left to mean that the RDATA was moved
        // away.
        EXPECT_NE(decoded[0].rdata(), nullptr);
        const send_buffer out{};
        out.write(decoded[0]);
        EXPECT_EQ(wire::written(out), c.wire);
    }
}

// The offset's low 14 bits are ORed into the name, not put in place of its own: 0xC02B with 12
// gives 0xC02F, as 0x2B | 0x0C is 0x2F. Of 0x4001 only the 1 is left, so the bits above cannot
// disturb the pointer's two top bits.
TEST(codec_answer, reset_merges_the_low_14_bits) {
    struct reset_case {
        std::uint16_t name;
        std::size_t offset;
        std::uint16_t merged;
    };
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

// A move hands over the RDATA pointer itself, without copying the bytes, and leaves null behind,
// so that only one of the two objects releases the array. The plain fields of the source keep
// their values, so its rdlength still says 4 with no data behind it.
TEST(codec_answer, move_leaves_one_owner) {
    answer source = decode_answer(A_RECORD);
    const unsigned char* rdata = source.rdata();

    answer moved(std::move(source));
    EXPECT_EQ(moved.rdata(), rdata);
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
    EXPECT_EQ(wire::written(out), A_RECORD);
}

TEST(codec_send_buffer, covers_exactly_what_was_written) {
    const bytes header = {0x12, 0x34, 0x81, 0x80, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
    const send_buffer out{};
    out.write(header.data(), header.size());
    EXPECT_EQ(out.size(), 12u);
    EXPECT_EQ(out.buffer().size(), 12u);
    // buffer() refers to the same memory as data() and is no copy.
    EXPECT_EQ(out.buffer().data(), out.data());
    EXPECT_EQ(wire::written(out), header);
}

TEST(codec_send_buffer, refuses_a_write_past_the_capacity) {
    wire::datagram d(
        wire::behind_header({0x01, 'a', 0x02, 'b', 'c', 0x00, 0x00, 0x01, 0x00, 0x01}));
    const question q(d.reader());
    const answer a = decode_answer(A_RECORD);
    const bytes raw(8, 0x11);
    struct capacity_case {
        const char* name;
        std::size_t needs;
        std::function<void(const send_buffer&)> write;
    };
    // `needs` must be the exact number of bytes the write takes, since both halves of the test are
    // computed from it: the question takes 2 + 3 + 1 bytes of name and 4 of type and class.
    const std::vector<capacity_case> cases = {
        {"raw bytes", raw.size(),
         [&](const send_buffer& out) { out.write(raw.data(), raw.size()); }},
        {"uint32_t", 4, [](const send_buffer& out) { out.write(std::uint32_t{0x01020304}); }},
        {"question", 10, [&](const send_buffer& out) { out.write(q); }},
        {"answer", A_RECORD.size(), [&](const send_buffer& out) { out.write(a); }},
    };
    const bytes filler(send_buffer::CAPACITY, 0x00);
    for (const capacity_case& c : cases) {
        SCOPED_TRACE(c.name);
        // One byte short: refused whole.
        auto out = std::make_unique<const send_buffer>();
        // Leaves needs - 1 bytes free, so 3 for the uint32_t.
        const std::size_t used = send_buffer::CAPACITY - c.needs + 1;
        out->write(filler.data(), used);
        EXPECT_THROW(c.write(*out), std::length_error);
        EXPECT_EQ(out->size(), used);
        // The free bytes must still be zero. Each payload starts with a byte other than zero, so a
        // write that began before it was refused would show here.
        EXPECT_EQ(bytes(out->data() + used, out->data() + send_buffer::CAPACITY),
                  bytes(c.needs - 1, 0x00));

        // Exactly the room left: accepted.
        auto fits = std::make_unique<const send_buffer>();
        // One byte less of filler leaves exactly `needs` bytes, and the write may fill the buffer
        // to its last byte.
        fits->write(filler.data(), used - 1);
        c.write(*fits);
        EXPECT_EQ(fits->size(), send_buffer::CAPACITY);
    }
}

}  // namespace
