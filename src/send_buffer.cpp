#include "send_buffer.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "vorn/std/string.hpp"

namespace {

// RFC 1035 4.1.2: the zero length byte ending the name, then QTYPE and QCLASS.
constexpr std::size_t QUESTION_FIXED_SIZE = 1 + 2 + 2;
// RFC 1035 4.1.3: a pointer as NAME, TYPE, CLASS, TTL and RDLENGTH.
constexpr std::size_t ANSWER_FIXED_SIZE = 2 + 2 + 2 + 4 + 2;

}  // namespace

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

template <>
void send_buffer::write<question>(const question& q) const {
    // The root name writes no label; a piece of any other name, even an empty one, does.
    const std::vector<std::string> labels =
        q.domain.empty() ? std::vector<std::string>{} : vorn::string::split(q.domain, '.');
    std::size_t size = QUESTION_FIXED_SIZE;
    for (const std::string& label : labels) {
        size += 1 + label.size();
    }
    ensure_room(size);
    for (const std::string& label : labels) {
        // A decoded label is at most 255 bytes, so a piece of it fits its length byte.
        write(static_cast<unsigned char>(label.size()));
        write(reinterpret_cast<const unsigned char*>(label.data()), label.size());
    }
    write('\0');
    write(q.QTYPE);
    write(q.QCLASS);
}

template <>
void send_buffer::write<answer>(const answer& a) const {
    ensure_room(ANSWER_FIXED_SIZE + a.RDLENGTH);
    write(a.NAME);
    write(a.TYPE);
    write(a.CLASS);
    write(a.TTL);
    write(a.RDLENGTH);
    write(a.RDATA, a.RDLENGTH);
}
