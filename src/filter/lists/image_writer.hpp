#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "list_entry.hpp"
#include "match_image.hpp"

// What the image calls the list of the built-in entries, list 0.
inline constexpr std::string_view BUILT_IN_LIST = "built in";

// The matcher image of `entries` under `rule`; an entry's list is its index
// in `lists`. Names folded to lower case (as list_name gives them). A name
// given more than once is kept once, with the greatest effect it was given
// and the first list that gave it that. Throws std::invalid_argument for an
// empty entry or one with a capital letter or a byte outside printable
// ASCII, or a list past `lists`; std::length_error when the entries pass
// what the image can address.
std::vector<unsigned char> build_image(std::vector<list_entry> entries,
                                       const std::vector<std::string>& lists,
                                       match_image::rule rule);

// The image of `names`, each a built-in entry that blocks.
std::vector<unsigned char> build_image(const std::vector<std::string>& names,
                                       match_image::rule rule);
