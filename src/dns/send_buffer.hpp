#pragma once

#include <asio/buffer.hpp>
#include <cstddef>
#include <span>
#include <type_traits>

#include "tavrin_dns/constants.hpp"
#include "vorn/std/memory.hpp"

// Fixed-capacity writer for one reply, stored inline. A write that would pass
// the capacity throws std::length_error and writes nothing.
class send_buffer {
  public:
    static constexpr std::size_t CAPACITY = DATAGRAM_CAPACITY;

    send_buffer() = default;

    void write(const unsigned char* data, std::size_t size) const;
    // Integers big-endian; records (question, answer) through their encoder.
    template <typename T>
    void write(const T& t) const;
    // Throws std::length_error unless `count` more bytes fit, so that a record
    // is refused whole.
    void ensure_room(std::size_t count) const;

    std::size_t size() const { return write_index; }
    // What has been written, as the transports send it.
    std::span<const unsigned char> bytes() const { return {internal_data, write_index}; }
    void reset() const { write_index = 0; }
    // The writer's interface as the codec defines it; the transports take bytes().
    asio::mutable_buffers_1 buffer() const { return asio::buffer(internal_data, size()); }
    unsigned char operator[](std::size_t index) const { return internal_data[index]; }
    unsigned char* data() const { return internal_data; }

  private:
    // Left uninitialised: only the first write_index bytes are ever read, and
    // zeroing 64 KiB per reply would cost more than the reply itself.
    mutable unsigned char internal_data[CAPACITY];
    mutable std::size_t write_index = 0;
};

template <typename T>
void send_buffer::write(const T& t) const {
    if constexpr (std::is_integral_v<T>) {
        ensure_room(sizeof(T));
        vorn::mem::toBytes<false>(t, internal_data + write_index);
        write_index += sizeof(T);
    } else {
        t.encode(*this);
    }
}
