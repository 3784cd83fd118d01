#include "records.hpp"

#include <memory>
#include <utility>

#include "vorn/std/logging.hpp"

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

answer::answer(const vorn::byte_reader& reader) {
    // RFC 1035 4.1.3; the owner name is read as a two-byte compression pointer.
    reader.to(NAME);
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

answer::answer(answer&& move) noexcept
    : NAME(move.NAME),
      TYPE(move.TYPE),
      CLASS(move.CLASS),
      TTL(move.TTL),
      RDLENGTH(move.RDLENGTH),
      RDATA(std::exchange(move.RDATA, nullptr)) {}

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
    }
    return *this;
}

answer::~answer() {
    delete[] RDATA;
}

void answer::reset(std::size_t offset) const {
    // RFC 1035 4.1.4: the offset lives in the low 14 bits of a pointer.
    NAME = static_cast<std::uint16_t>(NAME | (offset & 0x3FFFu));
}
