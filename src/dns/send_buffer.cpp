/*
 * Appends bytes at the write index of a fixed buffer, checking the room before copying so that a
 * refused write leaves both bytes and index unchanged.
 */
#include "send_buffer.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

void send_buffer::ensure_room(std::size_t count) const {
    // write_index never passes CAPACITY, so the difference cannot wrap.
    if (CAPACITY - write_index < count) {
        throw std::length_error("reply would pass " + std::to_string(CAPACITY) + " bytes");
    }
}

void send_buffer::write(const unsigned char* data, std::size_t size) const {
    ensure_room(size);
    std::copy_n(data, size, internal_data + write_index);
    write_index += size;
}
