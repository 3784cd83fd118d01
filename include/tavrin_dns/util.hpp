#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tavrin_dns/constants.hpp"
#include "vorn/std/assert.hpp"
#include "vorn/std/memory.hpp"

namespace vorn {

// Read cursor over a received datagram, starting behind the header. Reads are
// const members that move the mutable cursor, so decoders take the reader by
// const reference and still consume bytes. The checks are the last line of
// defence: the relay validates a response before it builds a reader over it.
class byte_reader {
  public:
    explicit byte_reader(unsigned char* data, std::size_t size) : _data(data), _size(size) {}

    unsigned char& next() const {
        VORN_ASSERT(_current_byte < _size);
        return _data[_current_byte++];
    }

    template <typename T>
    void to(T& t) const {
        VORN_ASSERT(_current_byte + sizeof(T) <= _size);
        vorn::mem::fromBytes<false, unsigned char>(_data + _current_byte, t);
        _current_byte += sizeof(T);
    }

    void copy(unsigned char*& out, std::size_t size) const {
        VORN_ASSERT(_current_byte + size < _size);
        std::memcpy(out, _data + _current_byte, size);
        _current_byte += size;
    }

    void skip(std::size_t s) const { _current_byte += s; }

    std::size_t last() const { return _current_byte; }

    unsigned char* from() {
        VORN_ASSERT(_current_byte < _size);
        return _data + _current_byte;
    }

  private:
    unsigned char* _data;
    const std::size_t _size;
    mutable std::size_t _current_byte = DNS_HEADER_END;
};

}  // namespace vorn
