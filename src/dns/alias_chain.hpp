#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string_view>
#include <vector>

#include "tavrin_dns/constants.hpp"

class message_view;

// Why a name of a received message cannot be read whole.
enum class name_fault {
    none,
    past_end,         // its labels run past the message
    label_type,       // a length byte of 0x40 to 0xBF, no label (RFC 6891 6.2.1)
    points_past_end,  // a compression pointer to an offset the message does not have
    points_forward,   // a pointer to its own labels or behind them, which could loop
    pointer_chain,    // more pointers than a name has labels (MAX_POINTERS)
    too_long,         // over MAX_NAME octets once its pointers are followed
};

// A name of at most 255 octets holds at most 127 labels, and an encoder needs
// no more pointers than that to reach them.
inline constexpr std::size_t MAX_POINTERS = 127;

struct name_read {
    name_fault fault;
    // With no fault, the offset behind the name where it is written: behind
    // its zero byte, or behind its first pointer.
    std::size_t end;
};

// A name's labels, each behind its length byte, without the root's zero byte.
struct name_labels {
    std::array<char, MAX_NAME> bytes;
    std::size_t size = 0;

    std::string_view view() const { return {bytes.data(), size}; }
};

// Reads the name at `pos` of the `size` bytes at `data` into `labels`, its
// compression pointers followed (RFC 1035 4.1.4). Each pointer must point
// before the labels that hold it, so every jump lands lower in the message
// and none loops; with MAX_POINTERS and MAX_NAME that bounds the work to a
// few hundred bytes, whatever the message holds.
name_read read_name(const unsigned char* data, std::size_t size, std::size_t pos,
                    name_labels& labels);

// A CNAME or DNAME record of an answer section (RFC 1034 3.6.2, RFC 6672).
struct alias {
    std::uint16_t type;
    // Dotted text, as the question's name is decoded: labels joined by '.',
    // empty for the root. It views the chain that read it.
    std::string_view owner;
    std::string_view target;
};

// The CNAME and DNAME records among the answers of a response, read where
// the chain is made, with the text of their names, which they view. It
// holds a few kilobytes in itself, so that reading a short chain allocates
// nothing; it is never copied or moved.
class alias_chain {
  public:
    // Reads the aliases of `response`, whose answers start behind its first
    // question. Refuses a name that cannot be read whole, a target that is
    // not exactly its RDATA, an answer that cannot be walked, and aliases
    // that lead from a name back to it (a CNAME b, b CNAME a; each record an
    // edge from its owner to its target, names compared without regard to
    // letter case). A message without a readable first question has none.
    explicit alias_chain(const message_view& response);
    alias_chain(const alias_chain&) = delete;
    alias_chain& operator=(const alias_chain&) = delete;

    // Why the aliases cannot be relayed safely, for a WARN line; null when
    // they can.
    const char* fault() const { return _fault; }
    // In the order of the answers.
    const std::pmr::vector<alias>& aliases() const { return _aliases; }

  private:
    const char* read(const message_view& response);

    std::array<std::byte, 8192> _room;
    std::pmr::monotonic_buffer_resource _memory{_room.data(), _room.size()};
    std::pmr::vector<char> _text{&_memory};
    std::pmr::vector<alias> _aliases{&_memory};
    const char* _fault;
};
