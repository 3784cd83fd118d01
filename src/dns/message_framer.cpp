#include "message_framer.hpp"

#include <algorithm>

namespace {

// What a stream of small queries fills in one read; messages longer than that
// grow the buffer to their own size.
constexpr std::size_t FIRST_CAPACITY = 4096;

}  // namespace

std::optional<std::size_t> message_framer::announced() const {
    if (held() < PREFIX) {
        return std::nullopt;
    }
    return read_u16(_buffer.data() + _begin);
}

std::optional<std::span<const unsigned char>> message_framer::message() const {
    const auto length = announced();
    if (!length || held() < PREFIX + *length) {
        return std::nullopt;
    }
    return std::span<const unsigned char>(_buffer.data() + _begin + PREFIX, *length);
}

void message_framer::pop() {
    _begin += PREFIX + *announced();
    if (_begin == _end) {
        _begin = _end = 0;
    }
}

std::span<unsigned char> message_framer::room() {
    if (message()) {
        return {};
    }
    make_room();
    return std::span<unsigned char>(_buffer.data() + _end, _buffer.size() - _end);
}

void message_framer::received(std::size_t count) {
    _end += count;
}

void message_framer::make_room() {
    const std::size_t needed = PREFIX + announced().value_or(0);
    if (_buffer.size() - _begin >= needed) {
        return;
    }
    // The front message goes to the start; what came before it is gone.
    std::copy(_buffer.begin() + static_cast<std::ptrdiff_t>(_begin),
              _buffer.begin() + static_cast<std::ptrdiff_t>(_end), _buffer.begin());
    _end -= _begin;
    _begin = 0;
    if (_buffer.size() < needed) {
        // Exactly this much: resize alone may take up to twice the size.
        const std::size_t size = std::max(needed, FIRST_CAPACITY);
        _buffer.reserve(size);
        _buffer.resize(size);
    }
}
