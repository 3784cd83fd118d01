// A TCP stream cut into its messages, however the reads split it.
#include "message_framer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dns_builder.hpp"

namespace {

using namespace dns;

// The values wrap at 256, and as 7 is odd they repeat only after 256 bytes. Different seeds keep
// messages apart, so bytes shifted or taken from a neighbour show up in a comparison.
bytes filler(std::size_t size, unsigned char seed) {
    bytes out(size);
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = static_cast<unsigned char>(seed + i * 7);
    }
    return out;
}

// Takes every message that is whole at the front.
void take(message_framer& framer, std::vector<bytes>& into) {
    // The loop ends when there is no message, not when a message has no bytes: a zero-length
    // message is taken and popped like the others. The bytes are copied out before pop() gives up
    // the front message.
    while (const auto message = framer.message()) {
        into.emplace_back(message->begin(), message->end());
        framer.pop();
    }
}

// Feeds `reads` in turn, each in as many steps as room() asks, as a
// connection's reads would bring them, and returns the messages that came.
std::vector<bytes> frame(message_framer& framer, const std::vector<bytes>& reads) {
    std::vector<bytes> messages;
    for (const bytes& read : reads) {
        std::size_t at = 0;
        while (at < read.size()) {
            // Whole messages have to be taken before asking for room, because room() is empty
            // while one waits. Without this, count would be 0 and the loop would never advance.
            take(framer, messages);
            const auto room = framer.room();
            EXPECT_FALSE(room.empty()) << "the front message is not whole, so room is offered";
            // A read larger than the room offered goes in over several rounds, with whole messages
            // taken in between.
            const std::size_t count = std::min(room.size(), read.size() - at);
            std::copy_n(read.begin() + static_cast<std::ptrdiff_t>(at), count, room.begin());
            framer.received(count);
            at += count;
            EXPECT_LE(framer.capacity(), message_framer::CAPACITY);
        }
    }
    // The loop takes messages before it copies, so those completed by the last copy are still
    // waiting here.
    take(framer, messages);
    return messages;
}

// `cuts` are ascending offsets into the stream. The stream's size is added as the last one, so no
// cuts give a single read of everything, and {2} gives the first two bytes and then the rest.
std::vector<bytes> split(const bytes& stream, std::vector<std::size_t> cuts) {
    std::vector<bytes> reads;
    std::size_t from = 0;
    cuts.push_back(stream.size());
    for (const std::size_t cut : cuts) {
        reads.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(from),
                           stream.begin() + static_cast<std::ptrdiff_t>(cut));
        from = cut;
    }
    return reads;
}

struct stream_case {
    const char* name;
    std::vector<bytes> messages;
};

const bytes WWW_QUERY = query(0x1234, name("www.example.com"));

const std::vector<stream_case> STREAMS{
    {"one_query", {WWW_QUERY}},
    {"two_queries", {WWW_QUERY, query(0x1235, name("a.example"))}},
    // Lengths the relay refuses still frame: what follows them is read right.
    {"empty_message_between_two", {WWW_QUERY, {}, WWW_QUERY}},
    {"one_byte_messages", {{0x01}, {0x02}, {0x03}}},
    {"header_sized", {filler(12, 1), filler(300, 2), filler(12, 3)}},
};

TEST(message_framer, every_split_of_a_stream_gives_its_messages_in_order) {
    for (const stream_case& c : STREAMS) {
        SCOPED_TRACE(c.name);
        bytes stream;
        for (const bytes& m : c.messages) {
            stream = cat({stream, framed(m)});
        }
        {
            message_framer framer;
            EXPECT_EQ(frame(framer, {stream}), c.messages) << "all in one read";
        }
        for (std::size_t cut = 1; cut < stream.size(); ++cut) {
            SCOPED_TRACE("split at " + std::to_string(cut));
            message_framer framer;
            EXPECT_EQ(frame(framer, split(stream, {cut})), c.messages);
            // Once the last message is taken, no byte may be left over, wherever the cut fell.
            EXPECT_FALSE(framer.started());
            EXPECT_EQ(framer.held(), 0U);
        }
        // Cuts at 1 to size - 1 make each read exactly one byte long.
        std::vector<std::size_t> every_byte(stream.size() - 1);
        for (std::size_t i = 0; i < every_byte.size(); ++i) {
            every_byte[i] = i + 1;
        }
        message_framer framer;
        EXPECT_EQ(frame(framer, split(stream, every_byte)), c.messages) << "a byte a read";
    }
}

TEST(message_framer, short_length_is_known_as_soon_as_its_prefix_has_come) {
    for (std::uint16_t length = 0; length < 12; ++length) {
        SCOPED_TRACE(length);
        message_framer framer;
        // The framer keeps its state between calls of frame(), so this lone first prefix byte is
        // joined by the second one below. Half a prefix counts as started but announces no length
        // yet.
        EXPECT_EQ(frame(framer, {{0x00}}), std::vector<bytes>{});
        EXPECT_FALSE(framer.announced());
        EXPECT_TRUE(framer.started());
        EXPECT_EQ(frame(framer, {{static_cast<unsigned char>(length)}}),
                  length == 0 ? std::vector<bytes>{bytes{}} : std::vector<bytes>{});
        // A length of 0 is already a whole message and was popped by frame(), so only the other
        // lengths remain announced, before a byte of their body has come.
        if (length != 0) {
            EXPECT_EQ(framer.announced(), length);
            EXPECT_TRUE(framer.started());
        }
    }
}

TEST(message_framer, message_is_held_until_it_is_whole_and_blocks_reads_until_taken) {
    message_framer framer;
    const bytes stream = cat({framed(WWW_QUERY), framed(WWW_QUERY)});
    const auto room = framer.room();
    // This has to be an ASSERT: the copy below writes all but the last byte of the stream into
    // this room in one go.
    ASSERT_GE(room.size(), stream.size() - 1);
    std::copy(stream.begin(), stream.end() - 1, room.begin());
    framer.received(stream.size() - 1);

    ASSERT_TRUE(framer.message());
    EXPECT_EQ(bytes(framer.message()->begin(), framer.message()->end()), WWW_QUERY);
    EXPECT_TRUE(framer.room().empty()) << "nothing is read while a whole message waits";
    framer.pop();
    EXPECT_FALSE(framer.message()) << "the second lacks its last byte";
    EXPECT_TRUE(framer.started());
    // The second message's prefix moved to the front with pop(), so its length is known although
    // its body is one byte short.
    EXPECT_EQ(framer.announced(), WWW_QUERY.size());
    EXPECT_FALSE(framer.room().empty());
}

TEST(message_framer, largest_messages_frame_within_the_bound) {
    const bytes largest = filler(65535, 9);
    const bytes stream = cat({framed(largest), framed(WWW_QUERY), framed(largest)});
    const std::vector<bytes> expected{largest, WWW_QUERY, largest};
    // With its prefix the first message takes 65537 bytes. The cuts fall inside and just behind
    // that prefix, one byte into the body, one byte before the message's end and at it, inside the
    // second prefix, and around the end of the 35-byte framed query.
    for (const std::vector<std::size_t>& cuts :
         std::vector<std::vector<std::size_t>>{{},
                                               {1},
                                               {2},
                                               {3},
                                               {4096},
                                               {65536},
                                               {65537},
                                               {65538, 65539},
                                               {65537 + 35, 65537 + 36}}) {
        message_framer framer;
        EXPECT_EQ(frame(framer, split(stream, cuts)), expected);
        // A 65535-byte message makes the buffer grow to its full bound; frame() checks at each
        // step that it never goes beyond.
        EXPECT_EQ(framer.capacity(), message_framer::CAPACITY);
    }
}

TEST(message_framer, flood_of_small_messages_keeps_the_first_buffer) {
    bytes stream;
    constexpr int COUNT = 5000;
    for (int i = 0; i < COUNT; ++i) {
        // The prefix announces 12 bytes, a bare header. 5000 such messages of 14 bytes make 70000
        // bytes, more than the largest framed message.
        stream.insert(stream.end(), {0x00, 0x0c});
        const bytes header_bytes = header(static_cast<std::uint16_t>(i), QUERY_RD, 0, 0);
        stream.insert(stream.end(), header_bytes.begin(), header_bytes.end());
    }
    message_framer framer;
    EXPECT_EQ(frame(framer, {stream}).size(), static_cast<std::size_t>(COUNT));
    // Space is used again as messages are popped, so capacity follows what is held at one time,
    // not the total that has passed through.
    EXPECT_LE(framer.capacity(), 4096U);
}

}  // namespace
