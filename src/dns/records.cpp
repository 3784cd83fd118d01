// The wire rules of the two records the relay decodes: for each, the walk
// that validates a received message, the decoder that reads it and the
// encoder that writes it back, side by side so that they can be checked
// against each other.
#include "records.hpp"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "ip_address.hpp"
#include "send_buffer.hpp"
#include "vorn/std/assert.hpp"
#include "vorn/std/logging.hpp"
#include "vorn/std/string.hpp"

// Invariant: pos <= size, so size - pos never wraps.
walk walk_name(const unsigned char* data, std::size_t size, std::size_t pos, bool may_point) {
    for (;;) {
        if (size - pos < 1) {
            return {wire_fault::past_end, pos};
        }
        const unsigned char length = data[pos];
        if (may_point && is_pointer(length)) {
            if (size - pos < POINTER_SIZE) {
                return {wire_fault::past_end, pos};
            }
            return {wire_fault::none, pos + POINTER_SIZE};
        }
        ++pos;
        if (length == 0) {
            return {wire_fault::none, pos};
        }
        // 0x40 and 0x80 mark other label types (RFC 6891 6.2.1).
        if (length > MAX_LABEL) {
            return {wire_fault::label_type, pos};
        }
        if (size - pos < length) {
            return {wire_fault::past_end, pos};
        }
        pos += length;
    }
}

// Question, RFC 1035 4.1.2:
//   QNAME   labels (a length byte L, then L bytes), ended by a zero byte;
//           no pointers: the decoder does not follow them
//   QTYPE   2 bytes
//   QCLASS  2 bytes

walk question::walk_at(const unsigned char* data, std::size_t size, std::size_t pos) {
    const walk name = walk_name(data, size, pos, false);
    if (name.fault != wire_fault::none) {
        return name;
    }
    if (size - name.end < QUESTION_FIXED) {
        return {wire_fault::past_end, name.end};
    }
    return {wire_fault::none, name.end + QUESTION_FIXED};
}

question::question(const vorn::byte_reader& reader) {
    // Labels are taken as they come: no pointers, no length limits, bytes unchanged.
    for (unsigned char length = reader.next(); length != 0; length = reader.next()) {
        if (!domain.empty()) {
            domain += '.';
        }
        for (std::uint8_t i = 0; i < length; ++i) {
            domain += static_cast<char>(reader.next());
        }
    }
    reader.to(QTYPE);
    reader.to(QCLASS);
}

void question::encode(const send_buffer& out) const {
    // The root name writes no label; a piece of any other name, even an empty one, does.
    const std::vector<std::string> labels =
        domain.empty() ? std::vector<std::string>{} : vorn::string::split(domain, '.');
    std::size_t size = 1 + QUESTION_FIXED;
    for (const std::string& label : labels) {
        size += 1 + label.size();
    }
    out.ensure_room(size);
    for (const std::string& label : labels) {
        // A decoded label is at most 255 bytes, so a piece of it fits its length byte.
        out.write(static_cast<unsigned char>(label.size()));
        out.write(reinterpret_cast<const unsigned char*>(label.data()), label.size());
    }
    out.write('\0');
    out.write(QTYPE);
    out.write(QCLASS);
}

// Answer, RFC 1035 4.1.3:
//   NAME      the owner: labels ended by a zero byte or by a pointer, which
//             may also stand alone (4.1.4); kept as received
//   TYPE      2 bytes
//   CLASS     2 bytes
//   TTL       4 bytes
//   RDLENGTH  2 bytes
//   RDATA     RDLENGTH bytes

walk answer::walk_at(const unsigned char* data, std::size_t size, std::size_t pos) {
    const walk name = walk_name(data, size, pos, true);
    if (name.fault != wire_fault::none) {
        return name;
    }
    pos = name.end;
    if (size - pos < ANSWER_FIXED) {
        return {wire_fault::past_end, pos};
    }
    const std::uint16_t rdlength = read_u16(data + pos + RDLENGTH_AT);
    pos += ANSWER_FIXED;
    if (size - pos < rdlength) {
        return {wire_fault::past_end, pos};
    }
    return {wire_fault::none, pos + rdlength};
}

answer::answer(const vorn::byte_reader& reader) {
    for (unsigned char length = reader.next(); length != 0; length = reader.next()) {
        if (is_pointer(length)) {
            NAME = static_cast<std::uint16_t>(length << 8 | reader.next());
            break;
        }
        owner_labels += static_cast<char>(length);
        for (std::uint8_t i = 0; i < length; ++i) {
            owner_labels += static_cast<char>(reader.next());
        }
    }
    reader.to(TYPE);
    reader.to(CLASS);
    reader.to(TTL);
    reader.to(RDLENGTH);
    // Held here until the record is complete, so that a throwing log call leaks nothing.
    std::unique_ptr<unsigned char[]> data(new unsigned char[RDLENGTH]);
    unsigned char* target = data.get();
    reader.copy(target, RDLENGTH);
    VORN_LOG(TRACE, "%d, %d, %d, %d, %d", static_cast<std::int32_t>(NAME),
             static_cast<std::int32_t>(TYPE), static_cast<std::int32_t>(CLASS),
             static_cast<std::int32_t>(TTL), static_cast<std::int32_t>(RDLENGTH));
    RDATA = data.release();
}

void answer::encode(const send_buffer& out) const {
    const bool points = is_pointer(static_cast<unsigned char>(NAME >> 8));
    out.ensure_room(owner_labels.size() + (points ? POINTER_SIZE : 1) + ANSWER_FIXED + RDLENGTH);
    out.write(reinterpret_cast<const unsigned char*>(owner_labels.data()), owner_labels.size());
    if (points) {
        out.write(NAME);
    } else {
        out.write('\0');
    }
    out.write(TYPE);
    out.write(CLASS);
    out.write(TTL);
    out.write(RDLENGTH);
    out.write(RDATA, RDLENGTH);
}

void answer::substitute(const IPAddress& addr) {
    VORN_LOG(DEBUG, "Substituting with replacement address '%s'", addr.asString.c_str());
    VORN_ASSERT(RDLENGTH == 4);
    std::copy(addr.octets.begin(), addr.octets.end(), RDATA);
}

void answer::substitute(const IPv6Address& addr) {
    VORN_LOG(DEBUG, "Substituting with replacement address '%s'", addr.asString.c_str());
    VORN_ASSERT(RDLENGTH == 16);
    std::copy(addr.octets.begin(), addr.octets.end(), RDATA);
}

void answer::reset(std::size_t offset) const {
    // RFC 1035 4.1.4: the offset lives in the low 14 bits of a pointer.
    NAME = static_cast<std::uint16_t>(NAME | (offset & 0x3FFFu));
}

answer::answer(answer&& move) noexcept
    : NAME(move.NAME),
      TYPE(move.TYPE),
      CLASS(move.CLASS),
      TTL(move.TTL),
      RDLENGTH(move.RDLENGTH),
      RDATA(std::exchange(move.RDATA, nullptr)),
      owner_labels(std::move(move.owner_labels)) {}

answer& answer::operator=(answer&& move) noexcept {
    if (this != &move) {
        delete[] RDATA;
        NAME = move.NAME;
        TYPE = move.TYPE;
        CLASS = move.CLASS;
        TTL = move.TTL;
        RDLENGTH = move.RDLENGTH;
        requires_reset = false;
        RDATA = std::exchange(move.RDATA, nullptr);
        owner_labels = std::move(move.owner_labels);
    }
    return *this;
}

answer::~answer() {
    delete[] RDATA;
}
