#pragma once

#include <asio/buffer.hpp>
#include <cstddef>
#include <cstdint>

#include "records.hpp"

// Fixed-capacity writer for one reply, stored inline. A write that would pass
// the capacity throws std::length_error and writes nothing.
class send_buffer {
  public:
    static constexpr std::size_t CAPACITY = 65535;

    send_buffer() = default;

    void write(const unsigned char* data, std::size_t size) const;
    // unsigned char, char, uint16_t and uint32_t big-endian; question and
    // answer as whole records.
    template <typename T>
    void write(const T& t) const;

    std::size_t size() const { return write_index; }
    asio::mutable_buffers_1 buffer() const { return asio::buffer(internal_data, size()); }
    void reset() const { write_index = 0; }
    unsigned char operator[](std::size_t index) const { return internal_data[index]; }
    unsigned char* data() const { return internal_data; }

  private:
    // Left uninitialised: only the first write_index bytes are ever read.
    mutable unsigned char internal_data[CAPACITY];
    mutable std::size_t write_index = 0;
};
