#pragma once

#include <cstdint>
#include <string>

#include "match_image.hpp"

// One name a list gives, as the image takes it.
struct list_entry {
    // Folded to lower case, without a trailing dot.
    std::string name;
    match_image::effect effect = match_image::effect::block;
    // The image's number for the list it came from: 0 for the built-in entries.
    std::uint16_t list = 0;
};
