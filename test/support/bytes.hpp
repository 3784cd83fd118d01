#pragma once

#include <string>
#include <vector>

using bytes = std::vector<unsigned char>;

// `data` as hex, 16 bytes a line behind their offset, so that a failed
// comparison shows the lines that differ.
std::string dump(const bytes& data);
