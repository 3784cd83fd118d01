#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tavrin_dns/util.hpp"

struct IPAddress;
class send_buffer;

// One decoded question record; the name in dotted form.
class question {
  public:
    explicit question(const vorn::byte_reader& reader);
    // The name: labels joined by '.', no trailing dot, empty for the root.
    const std::string& operator()() const { return domain; }

  private:
    friend class send_buffer;
    std::string domain;
    std::uint16_t QTYPE = 0;
    std::uint16_t QCLASS = 0;
};

// One decoded answer record whose owner name is a two-byte compression
// pointer. Move-only: it is the single owner of RDATA.
class answer {
  public:
    explicit answer(const vorn::byte_reader& reader);
    answer(answer&& move) noexcept;
    answer& operator=(answer&& move) noexcept;
    answer(const answer&) = delete;
    answer& operator=(const answer&) = delete;
    ~answer();

    std::uint16_t type() const { return TYPE; }
    std::uint16_t rdlength() const { return RDLENGTH; }
    std::uint16_t name() const { return NAME; }
    const unsigned char* rdata() const { return RDATA; }

    // Overwrites the 4 bytes of an A record's RDATA with `addr`.
    void substitute(const IPAddress& addr);
    // ORs the low 14 bits of `offset` into NAME.
    void reset(std::size_t offset) const;

  private:
    friend class send_buffer;
    mutable std::uint16_t NAME = 0;
    std::uint16_t TYPE = 0;
    std::uint16_t CLASS = 0;
    std::uint32_t TTL = 0;
    std::uint16_t RDLENGTH = 0;
    bool requires_reset = false;
    unsigned char* RDATA = nullptr;
};
