/*
 * Checks that a send_buffer exposes exactly the bytes written to it and that its capacity holds
 * for each kind of write tried here: raw bytes, an integer, a question and an answer. Every kind
 * is tried twice, once with one byte too little room and once with just enough.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "records.hpp"
#include "send_buffer.hpp"
#include "wire.hpp"

namespace {

using wire::A_RECORD;
using wire::bytes;
using wire::decode_answer;

TEST(send_buffer, covers_exactly_what_was_written) {
    const bytes header = {0x12, 0x34, 0x81, 0x80, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
    const send_buffer out{};
    out.write(header.data(), header.size());
    EXPECT_EQ(out.size(), 12u);
    EXPECT_EQ(out.buffer().size(), 12u);
    EXPECT_EQ(out.buffer().data(), out.data());
    EXPECT_EQ(wire::written(out), header);
}

TEST(send_buffer, refuses_a_write_past_the_capacity) {
    wire::datagram d(
        wire::behind_header({0x01, 'a', 0x02, 'b', 'c', 0x00, 0x00, 0x01, 0x00, 0x01}));
    const question q(d.reader());
    const answer a = decode_answer(A_RECORD);
    const bytes raw(8, 0x11);
    struct capacity_case {
        const char* name;
        // The bytes the write takes on the wire. It has to be exact, since both fill levels below
        // are derived from it.
        std::size_t needs;
        std::function<void(const send_buffer&)> write;
    };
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
        // Leaves needs - 1 bytes free: a question of 10 bytes meets 9.
        const std::size_t used = send_buffer::CAPACITY - c.needs + 1;
        out->write(filler.data(), used);
        EXPECT_THROW(c.write(*out), std::length_error);
        EXPECT_EQ(out->size(), used);
        // The size alone would not reveal a write that stored some bytes before it threw, so the
        // free bytes are checked to be still zero. The raw bytes, 0x11, would show up here.
        EXPECT_EQ(bytes(out->data() + used, out->data() + send_buffer::CAPACITY),
                  bytes(c.needs - 1, 0x00));

        // Exactly the room left: accepted.
        auto fits = std::make_unique<const send_buffer>();
        // One filler byte less leaves exactly `needs` bytes, and the write has to end flush with
        // the capacity. An off-by-one check that refused a full buffer would throw here.
        fits->write(filler.data(), used - 1);
        c.write(*fits);
        EXPECT_EQ(fits->size(), send_buffer::CAPACITY);
    }
}

}  // namespace
