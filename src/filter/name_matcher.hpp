#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "match_image.hpp"

// What deciding a name found.
struct name_match {
    // The distinct entries that block the name, each one rewrite pass; 0
    // when none matches or an exception wins.
    std::size_t entries = 0;
    // The entry that decided: of the entries of the greatest effect that the
    // name matches, the one that starts last in it, the longest of those. It
    // views the part of the name it matched, which equals it but for letter
    // case; empty when the name matches no entry.
    std::string_view entry;
    // The list that entry came from, as the setting named it, or "built in";
    // it views the image.
    std::string_view list;
};

// Decides names against the entries of a matcher image, which it reads in
// place and never copies: the cost of a name does not grow with the number
// of entries.
class name_matcher {
  public:
    // Checks the header of `image`, which must stay where it is, unchanged,
    // for the matcher's life. Throws std::runtime_error saying what is wrong.
    explicit name_matcher(std::span<const unsigned char> image);

    match_image::rule rule() const { return static_cast<match_image::rule>(header_.rule); }
    // Distinct entries that block, and distinct exceptions.
    std::uint32_t entries() const { return header_.entries; }
    std::uint32_t exceptions() const { return header_.exceptions; }

    // How many distinct entries block `name` (dotted text, any bytes) under
    // the image's rule, letters compared without case: match(name).entries.
    std::size_t count(std::string_view name) const;
    // What decides `name`, with the entry and its list.
    name_match match(std::string_view name) const;

  private:
    // A state where an entry ends, met where the name's byte `start` was read.
    struct ending {
        std::uint32_t state;
        std::size_t start;
    };

    name_match match_substring(std::string_view name, bool with_entry) const;
    name_match match_label(std::string_view name) const;
    // The entry record of `suffix`, whose mixed hash is `mixed`; nothing
    // when it is no entry.
    std::optional<std::uint32_t> find_entry(std::uint64_t mixed, std::string_view suffix) const;
    // The name of list `list`; empty when the image has no such list.
    std::string_view list_name(std::uint16_t list) const;

    std::uint32_t load_at(std::uint64_t offset) const;
    std::uint32_t load(std::size_t section, std::uint64_t index) const;
    unsigned char byte_of(std::uint32_t state) const;
    std::uint32_t word_of(std::uint32_t state) const;
    // How many of the states before `state` the ranked bitmap at `section` holds.
    std::uint64_t rank(std::size_t section, std::uint32_t state) const;
    // The entry record of a state with TERMINAL set.
    std::uint32_t record_of(std::uint32_t state) const;
    // The table of the children of a state with BRANCHING set.
    const unsigned char* table_of(std::uint32_t state) const;
    // The child of `state`, whose word is `word`, on `byte`; 0 for none.
    std::uint32_t child(std::uint32_t state, std::uint32_t word, unsigned char byte) const;
    // The state after `state` on `byte`, following failures.
    std::uint32_t step(std::uint32_t state, unsigned char byte) const;

    const unsigned char* image_;
    match_image::header header_;
};
