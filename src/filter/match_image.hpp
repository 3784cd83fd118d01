#pragma once

// The layout of a matcher image: written by the build (lists/image_writer)
// and read in place by the relay (name_matcher). Offsets, never pointers, so
// that it works wherever it is mapped; numbers in the byte order of the
// machine that builds it, which is the one that runs it.

#include <array>
#include <cstddef>
#include <cstdint>

#include "name_text.hpp"

namespace match_image {

enum class rule : std::uint32_t {
    // An entry matches a name that holds it anywhere.
    substring = 1,
    // An entry matches a name that equals it or ends with '.' and the entry.
    label = 2,
};

inline constexpr std::array<unsigned char, 8> MAGIC{'T', 'V', 'R', 'N', 'M', 'A', 'T', 'C'};
inline constexpr std::uint32_t IMAGE_VERSION = 2;
inline constexpr std::uint32_t ORDER_MARK = 0x01020304;

// What an entry does to the names it matches. Of the entries a name
// matches, the greatest decides: the name is disallowed when that one is
// block or important. Filter lists mean it so: an exception (@@) beats a
// plain rule and loses to an important one; an allow list's entry wins over
// every list.
enum class effect : std::uint8_t {
    block = 0,
    exception = 1,
    important = 2,
    allowed = 3,
};

inline bool blocks(effect e) {
    return e == effect::block || e == effect::important;
}

struct header {
    std::array<unsigned char, 8> magic;
    std::uint32_t version;
    std::uint32_t byte_order;
    std::uint32_t rule;
    // Distinct entries that block, and distinct entries that are exceptions.
    std::uint32_t entries;
    std::uint32_t exceptions;
    // The lists the entries came from: "built in" first.
    std::uint32_t lists;
    // The whole image, this header included.
    std::uint64_t size;
    // States of the automaton (substring) or slots of the table (label).
    std::uint64_t count;
    // States with two children or more (substring) or bytes of the entries (label).
    std::uint64_t extra;
    // Where the names of the lists start: u32[lists + 1], where each name
    // starts from there and where the last one ends, then their bytes.
    std::uint64_t list_names;
    // Where each section starts, from the start of the image.
    std::array<std::uint64_t, 6> sections;
};
static_assert(sizeof(header) == 112);

// What the image keeps of each entry, in a u32: its length (it is at most
// 255 bytes), its effect and the list it came from.
inline std::uint32_t entry_record(std::size_t length, effect e, std::uint16_t list) {
    return static_cast<std::uint32_t>(length) | static_cast<std::uint32_t>(e) << 8 |
           std::uint32_t{list} << 16;
}
inline std::size_t record_length(std::uint32_t record) {
    return record & 0xFF;
}
inline effect record_effect(std::uint32_t record) {
    return static_cast<effect>(record >> 8 & 0x3);
}
inline std::uint16_t record_list(std::uint32_t record) {
    return static_cast<std::uint16_t>(record >> 16);
}

// Substring rule: an Aho-Corasick automaton over the reversed entries, run
// over the name from its end; names share their ends far more than their
// starts. States in depth-first order, so that a state with children has its
// first child right behind it: an only child needs nothing more. The few
// states with more children (about one in ten) have a table of them,
// found through a ranked bitmap; so are the records of the states where an
// entry ends. A name that holds no exception and no important entry reads
// no record: OVERRIDE marks the few states that need theirs to decide.
//   sections[0]  u32[256]  the root's child for each byte, 0 for none
//   sections[1]  per state, STATE_BYTES: the byte on the edge into it, then
//                a u32 of its failure state and the flags below
//   sections[2]  per 64 states, RANK_BLOCK bytes: a u64 whose bit i says
//                whether state 64 * block + i has a table, then a u64 of how
//                many states before the block have one
//   sections[3]  u32[extra]: where each table starts, from this section's
//                start; then the tables, each a byte n, the n bytes of the
//                children in ascending order, then their n u32 states
//   sections[4]  per 64 states, RANK_BLOCK bytes, as sections[2] for the
//                states where an entry ends
//   sections[5]  u32[entries + exceptions]: the entry record of each of
//                those states, in the order of the states
//
// The image of "ab" and "cb", reversed "ba" and "bc":
//   states      0 root, 1 "b", 2 "ba" (where "ab" ends), 3 "bc" ("cb")
//   sections[0] ['b'] = 1, every other byte 0
//   sections[1] 1: 'b', failure 0, HAS_CHILDREN | BRANCHING
//               2: 'a', failure 0, TERMINAL   3: 'c', failure 0, TERMINAL
//   sections[2] block 0: bit 1 (state 1 has a table); 0 states before it
//   sections[3] [0] = 4, then state 1's table: 2, 'a' 'c', 2 3
//   sections[4] block 0: bits 2 and 3; sections[5] the records of "ab", "cb"
// "xcb" is read from its end: 'b' leads to 1, 'c' to 3, where "cb" ends.
inline constexpr std::size_t ROOT_FANOUT = 256;
inline constexpr std::size_t STATE_BYTES = 5;
inline constexpr std::size_t RANK_BLOCK = 16;
inline constexpr std::uint32_t TERMINAL = 1U << 31;      // an entry ends here
inline constexpr std::uint32_t HAS_CHILDREN = 1U << 30;  // the next state is its first child
inline constexpr std::uint32_t CHAIN_OUTPUT = 1U << 29;  // an entry ends along its failures
inline constexpr std::uint32_t BRANCHING = 1U << 28;     // it has a table of its children
inline constexpr std::uint32_t OVERRIDE = 1U << 27;  // the entry ending here does not just block
inline constexpr std::uint32_t STATE_MASK = OVERRIDE - 1;

// Label rule: an open-addressing table of the entries, probed linearly.
//   sections[0]  u32[2 * count]  per slot: tag (0: empty), then where the
//                entry starts in sections[1]
//   sections[1]  per entry: its u32 entry record, then the entry; extra
//                bytes in all
// The hash runs over a suffix from its last byte to its first, so that one
// walk backwards over a name yields the hash of every suffix in turn.
//
// The image of "ads.example" and "example": 4 slots (twice the entries);
//   sections[0] slot 1: tag of "ads.example", 0   slot 2: tag of "example", 15
//   sections[1] at 0: record (11, block, built in), "ads.example"
//               at 15: record (7, block, built in), "example"
// "www.ads.example" probes its suffixes at label boundaries, from the
// shortest: "example", then "ads.example", then the whole name.
inline constexpr std::uint64_t HASH_START = 0xcbf29ce484222325ULL;

inline std::uint64_t hash_step(std::uint64_t hash, unsigned char byte) {
    return (hash ^ byte) * 0x100000001b3ULL;
}

// Spreads the bits of a hash (the finaliser of splitmix64).
inline std::uint64_t hash_mix(std::uint64_t hash) {
    hash = (hash ^ (hash >> 30)) * 0xbf58476d1ce4e5b9ULL;
    hash = (hash ^ (hash >> 27)) * 0x94d049bb133111ebULL;
    return hash ^ (hash >> 31);
}

inline std::uint32_t hash_tag(std::uint64_t mixed) {
    const auto tag = static_cast<std::uint32_t>(mixed >> 32);
    return tag == 0 ? 1 : tag;
}

inline std::uint64_t hash_slot(std::uint64_t mixed, std::uint64_t slots) {
    return (mixed & 0xFFFFFFFFULL) * slots >> 32;
}

}  // namespace match_image
