#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "tavrin_dns/constants.hpp"

// Cuts a TCP byte stream into the DNS messages it carries, each behind its
// two-byte length (RFC 1035 4.2.2). The caller reads from the socket into
// room() and says how much came; the messages come out whole, in order.
//
//   stream  00 0c | 12 bytes | 00 21 | 20 bytes ...
//   front   message(12 bytes)   after pop()   announced() == 33, message() none
//
// The buffer holds at most one message and what came behind it in the same
// reads, and never grows past CAPACITY, whatever the stream holds.
class message_framer {
  public:
    static constexpr std::size_t PREFIX = 2;
    static constexpr std::size_t CAPACITY = PREFIX + DATAGRAM_CAPACITY;

    // Where the next read may write: empty while the front message is whole,
    // for it must be taken first; otherwise at least one byte.
    std::span<unsigned char> room();
    // `count` bytes were written at the start of room().
    void received(std::size_t count);

    // The front message's length, once its prefix has come.
    std::optional<std::size_t> announced() const;
    // The front message without its prefix, once all of it has come.
    std::optional<std::span<const unsigned char>> message() const;
    // Drops the front message, which must be whole.
    void pop();

    // Whether bytes of a message that is not whole yet are held.
    bool started() const { return held() != 0 && !message(); }
    // The bytes held behind the front message (a whole one) or of it.
    std::size_t held() const { return _end - _begin; }
    // The bytes the buffer has taken from the heap; at most CAPACITY.
    std::size_t capacity() const { return _buffer.capacity(); }

  private:
    // Room for the front message whole, or for its prefix while it has not come.
    void make_room();

    std::vector<unsigned char> _buffer;
    std::size_t _begin = 0;  // the front message's prefix
    std::size_t _end = 0;    // behind the last byte received
};

// The two-byte length in front of a message of `size` bytes (at most
// DATAGRAM_CAPACITY) on a stream.
inline std::array<unsigned char, message_framer::PREFIX> length_prefix(std::size_t size) {
    return {static_cast<unsigned char>(size >> 8), static_cast<unsigned char>(size & 0xFF)};
}
