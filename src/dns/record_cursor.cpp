/*
 * Steps through a message's records section by section, starting behind the first question with
 * the counts from the header. Each call of next() has answer::walk_at check the whole record
 * first, then reads the fields without further bounds checks and moves on to the walk's end.
 */
#include "record_cursor.hpp"

#include "message_view.hpp"
#include "records.hpp"
#include "tavrin_dns/constants.hpp"

record_cursor::record_cursor(const message_view& message)
    : _message(message),
      _pos(message.first_question()->end),
      _left{message.ancount(), read_u16(message.data() + NSCOUNT_AT),
            read_u16(message.data() + ARCOUNT_AT)} {}

std::optional<record_ref> record_cursor::next() {
    while (_section < 3 && _left[_section] == 0) {
        ++_section;
    }
    if (_section == 3 || _failed) {
        return std::nullopt;
    }
    const unsigned char* data = _message.data();
    const walk w = answer::walk_at(data, _message.size(), _pos);
    if (w.fault != wire_fault::none) {
        // Neither the position nor the count moves, so later calls give nothing too.
        _failed = true;
        return std::nullopt;
    }
    --_left[_section];
    record_ref r{};
    r.in = static_cast<record_ref::section>(_section);
    std::size_t owner_end = _pos;
    // The walk kept the owner within the message; this finds where it ends.
    for (;;) {
        const unsigned char length = data[owner_end];
        if ((length & POINTER_BITS) == POINTER_BITS) {
            owner_end += POINTER_SIZE;
            break;
        }
        owner_end += 1 + length;
        if (length == 0) {
            break;
        }
    }
    // With _pos 29 and the owner C0 0C, owner_end is 31: TTL lies at 35, RDLENGTH at 39, RDATA at
    // 41.
    r.fixed = owner_end;
    r.type = read_u16(data + owner_end);
    r.klass = read_u16(data + owner_end + 2);
    r.ttl = static_cast<std::uint32_t>(read_u16(data + owner_end + 4)) << 16 |
            read_u16(data + owner_end + 6);
    r.rdlength = read_u16(data + owner_end + 8);
    r.rdata = owner_end + 10;
    _pos = w.end;
    return r;
}
