#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

class message_view;

// One resource record as it lies in a message (RFC 1035 4.1.3).
struct record_ref {
    enum class section { answer, authority, additional };

    section in;
    // Where its TYPE starts, behind the owner name; CLASS, TTL and RDLENGTH follow.
    std::size_t fixed;
    std::uint16_t type;
    std::uint16_t klass;
    std::uint32_t ttl;
    std::size_t rdata;
    std::uint16_t rdlength;

    std::size_t ttl_at() const { return fixed + 4; }
};

// The records behind the first question of a message, in order, each walked
// as the response checks walk it. next() gives nothing at the end, or where
// one runs past the message or holds a reserved label type: failed() tells.
class record_cursor {
  public:
    // `message` has its first question.
    explicit record_cursor(const message_view& message);

    std::optional<record_ref> next();
    bool failed() const { return _failed; }

  private:
    const message_view& _message;
    std::size_t _pos;
    std::uint32_t _left[3];
    int _section = 0;
    bool _failed = false;
};
