#pragma once

#include <string>
#include <vector>

#include "match_image.hpp"

// The matcher image of `entries` under `rule`: names folded to lower case
// (as list_name gives them), duplicates allowed and dropped. Throws
// std::invalid_argument for an empty entry or one with a capital letter or a
// byte outside printable ASCII, std::length_error when the entries pass what
// the image can address.
std::vector<unsigned char> build_image(std::vector<std::string> entries, match_image::rule rule);
