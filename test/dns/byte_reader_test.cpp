/*
 * Pins down the byte order of the DNS wire helpers and the exact position at which each checked
 * read of the byte reader gives up. One table of reads drives two tests: the first runs each entry
 * at the last cursor that still works, the second one byte further on. A failed check ends the
 * process with code 1 instead of throwing, so refusals are tested as death tests that match the
 * text of the failed condition.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "send_buffer.hpp"
#include "tavrin_dns/util.hpp"
#include "vorn/std/memory.hpp"
#include "wire.hpp"

namespace {

using testing::HasSubstr;
using wire::bytes;

TEST(byte_order, reads_big_endian) {
    const bytes two = {0x00, 0x01};
    const bytes four = {0x00, 0x00, 0x01, 0x2C};
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    vorn::mem::fromBytes<false>(two.data(), u16);
    EXPECT_EQ(u16, 1);
    vorn::mem::fromBytes<false>(four.data(), u32);
    EXPECT_EQ(u32, 300u);

    // The cursor starts behind the header, so reading two and then four bytes leaves last() at the
    // header's end plus 6.
    wire::datagram d(wire::behind_header({0x00, 0x01, 0x00, 0x00, 0x01, 0x2C}));
    const vorn::byte_reader reader = d.reader();
    reader.to(u16);
    reader.to(u32);
    EXPECT_EQ(u16, 1);
    EXPECT_EQ(u32, 300u);
    EXPECT_EQ(reader.last(), DNS_HEADER_END + 6);
}

TEST(byte_order, writes_big_endian) {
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
    // This is the last cursor that passes: a 2-byte read at 18 ends at 20, the bound, while at 19
    // it would end at 21.
    std::size_t at;  // cursor before the read
    std::function<void(vorn::byte_reader&)> read;
    const char* condition;  // the failed check, for the case one past the limit
};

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

// `at` must not be below DNS_HEADER_END, since the unsigned subtraction would wrap. `storage` must
// outlive the reader, which reads from its memory.
vorn::byte_reader reader_at(bytes& storage, std::size_t at) {
    vorn::byte_reader reader(storage.data(), BOUND);
    reader.skip(at - DNS_HEADER_END);
    return reader;
}

// Nothing is asserted after the read: a check that failed would end the test process.
TEST(byte_reader, reads_up_to_its_limit) {
    for (const reader_case& c : READER_LIMITS) {
        SCOPED_TRACE(c.name);
        bytes storage(2 * BOUND, 0x00);
        vorn::byte_reader reader = reader_at(storage, c.at);
        c.read(reader);
    }
}

TEST(byte_reader_DeathTest, refuses_one_past_its_limit) {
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

TEST(byte_reader_DeathTest, skip_past_the_bound_fails_at_the_next_read) {
    bytes storage(2 * BOUND, 0x00);
    vorn::byte_reader reader = reader_at(storage, BOUND - 1);
    // skip checks nothing itself: the cursor goes from 19 to 24, and only the next read compares
    // it with the bound of 20.
    reader.skip(5);
    EXPECT_EQ(reader.last(), BOUND + 4);
    EXPECT_EXIT(
        {
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
            reader.next();
        },
        testing::ExitedWithCode(1), HasSubstr("'_current_byte < _size'"));
}

}  // namespace
