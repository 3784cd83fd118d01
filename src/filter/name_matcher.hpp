#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "match_image.hpp"

// Decides names against the entries of a matcher image, which it reads in
// place and never copies: the cost of a name does not grow with the number
// of entries.
class name_matcher {
  public:
    // Checks the header of `image`, which must stay where it is, unchanged,
    // for the matcher's life. Throws std::runtime_error saying what is wrong.
    explicit name_matcher(std::span<const unsigned char> image);

    match_image::rule rule() const { return static_cast<match_image::rule>(header_.rule); }
    std::uint32_t entries() const { return header_.entries; }

    // How many distinct entries `name` (dotted text, any bytes) matches under
    // the image's rule, letters compared without case.
    std::size_t count(std::string_view name) const;

  private:
    std::size_t count_substring(std::string_view name) const;
    std::size_t count_label(std::string_view name) const;
    // Whether `suffix`, whose mixed hash is `mixed`, is an entry.
    bool holds_entry(std::uint64_t mixed, std::string_view suffix) const;

    std::uint32_t load(std::uint64_t section, std::uint64_t index) const;
    unsigned char byte_of(std::uint32_t state) const;
    std::uint32_t word_of(std::uint32_t state) const;
    // The table of the children of a state with BRANCHING set.
    const unsigned char* table_of(std::uint32_t state) const;
    // The child of `state`, whose word is `word`, on `byte`; 0 for none.
    std::uint32_t child(std::uint32_t state, std::uint32_t word, unsigned char byte) const;
    // The state after `state` on `byte`, following failures.
    std::uint32_t step(std::uint32_t state, unsigned char byte) const;

    const unsigned char* image_;
    match_image::header header_;
};
