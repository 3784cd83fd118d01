#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tavrin_dns/util.hpp"
#include "walk.hpp"

struct IPAddress;
struct IPv6Address;
class send_buffer;

// TYPE, CLASS, TTL and RDLENGTH behind a record's owner name; RDLENGTH is
// the last two (RFC 1035 4.1.3).
inline constexpr std::size_t ANSWER_FIXED = 2 + 2 + 4 + 2;
inline constexpr std::size_t RDLENGTH_AT = 8;

// Walks the name at `pos` (at most `size`) of the `size` received bytes: its
// labels, ended by a zero byte or, where `may_point`, by a pointer, which it
// does not follow.
walk walk_name(const unsigned char* data, std::size_t size, std::size_t pos, bool may_point);

// One decoded question record; the name in dotted form.
class question {
  public:
    // Walks the question at `pos` (at most `size`) of the `size` received
    // bytes exactly as the constructor reads it.
    static walk walk_at(const unsigned char* data, std::size_t size, std::size_t pos);
    explicit question(const vorn::byte_reader& reader);
    void encode(const send_buffer& out) const;

    // The name: labels joined by '.', no trailing dot, empty for the root.
    const std::string& operator()() const { return domain; }

  private:
    std::string domain;
    std::uint16_t QTYPE = 0;
    std::uint16_t QCLASS = 0;
};

// One decoded answer record. Move-only: it is the single owner of RDATA.
class answer {
  public:
    // Walks the answer at `pos` (at most `size`) of the `size` received bytes
    // exactly as the constructor reads it.
    static walk walk_at(const unsigned char* data, std::size_t size, std::size_t pos);
    explicit answer(const vorn::byte_reader& reader);
    void encode(const send_buffer& out) const;

    answer(answer&& move) noexcept;
    answer& operator=(answer&& move) noexcept;
    answer(const answer&) = delete;
    answer& operator=(const answer&) = delete;
    ~answer();

    std::uint16_t type() const { return TYPE; }
    std::uint16_t rdlength() const { return RDLENGTH; }
    std::uint16_t name() const { return NAME; }
    const unsigned char* rdata() const { return RDATA; }

    // Overwrite the RDATA of an A record (4 bytes) or an AAAA record (16 bytes).
    void substitute(const IPAddress& addr);
    void substitute(const IPv6Address& addr);
    // ORs the low 14 bits of `offset` into NAME. Kept as the codec defines it;
    // the rebuild writes owners back as received and never calls it.
    void reset(std::size_t offset) const;

  private:
    // The compression pointer that ends the owner name; 0 when the owner is
    // written out to the root label. Mutable as the codec defines it, for the
    // const reset.
    mutable std::uint16_t NAME = 0;
    std::uint16_t TYPE = 0;
    std::uint16_t CLASS = 0;
    std::uint32_t TTL = 0;
    std::uint16_t RDLENGTH = 0;
    // Part of the record as the codec defines it; nothing sets or reads it.
    bool requires_reset = false;
    unsigned char* RDATA = nullptr;
    // The owner's labels in front of NAME or the root label, bytes as received.
    std::string owner_labels;
};
