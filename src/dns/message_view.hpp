#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "tavrin_dns/constants.hpp"
#include "walk.hpp"

// Where the first question of a message lies and what it asks, RFC 1035 4.1.2.
struct question_ref {
    // Behind QCLASS; the name starts at DNS_HEADER_END.
    std::size_t end;
    std::uint16_t qtype;
    std::uint16_t qclass;

    std::size_t name_size() const { return end - DNS_HEADER_END - QUESTION_FIXED; }
};

// A received DNS message, read once where it arrives and handed along: its
// header fields and its first question. It does not own the bytes.
class message_view {
  public:
    // Reads what lies within `size` bytes, a header or less.
    message_view(const unsigned char* data, std::size_t size);
    explicit message_view(std::span<const unsigned char> message)
        : message_view(message.data(), message.size()) {}

    // The same message read over `copy`, a copy of its bytes.
    message_view rebased(const unsigned char* copy) const {
        message_view moved = *this;
        moved._data = copy;
        return moved;
    }

    const unsigned char* data() const { return _data; }
    std::size_t size() const { return _size; }

    // The header fields; 0 for a message shorter than a header.
    bool has_header() const { return _size >= DNS_HEADER_END; }
    std::uint16_t qdcount() const { return count_at(QDCOUNT_AT); }
    std::uint16_t ancount() const { return count_at(ANCOUNT_AT); }
    unsigned char flags() const { return has_header() ? _data[FLAGS_AT] : 0; }
    bool is_response() const { return (flags() & FLAG_QR) != 0; }
    bool truncated() const { return (flags() & FLAG_TC) != 0; }

    // The first question, when QDCOUNT is 1 or more and it lies whole within
    // the message: what a SERVFAIL carries back and what a response must ask.
    const std::optional<question_ref>& first_question() const { return _question; }
    // How walking the first question failed, for a message that counts one.
    wire_fault question_fault() const { return _fault; }
    // Whether the message has no question or its first lies within it: what
    // a stream's message must show to be taken as a DNS message at all.
    bool questions_readable() const { return qdcount() == 0 || _question.has_value(); }
    // Whether it holds exactly one question, which lies within it: the only
    // shape the relay answers itself or decodes as a response.
    bool single_question() const { return qdcount() == 1 && _question.has_value(); }

  private:
    std::uint16_t count_at(std::size_t at) const { return has_header() ? read_u16(_data + at) : 0; }

    const unsigned char* _data;
    std::size_t _size;
    std::optional<question_ref> _question;
    wire_fault _fault = wire_fault::none;
};
