#pragma once

#include <string>
#include <vector>

#include "vorn/std/assert.hpp"

namespace vorn::string {

// True when `search` occurs in `string` as a contiguous run of bytes. An empty
// `search` is found only where `string` holds a zero byte.
inline bool contains(const std::string& string, const std::string& search) {
    if (search.empty()) {
        return string.find('\0') != std::string::npos;
    }
    return string.find(search) != std::string::npos;
}

// The pieces of `s` between occurrences of `delim`; empty pieces are kept and
// the rest after the last delimiter is always appended, even when empty.
inline std::vector<std::string> split(const std::string& s, char delim) {
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    for (auto pos = s.find(delim); pos != std::string::npos; pos = s.find(delim, start)) {
        pieces.emplace_back(s, start, pos - start);
        start = pos + 1;
    }
    pieces.emplace_back(s, start);
    return pieces;
}

// As above with a text delimiter; occurrences are found left to right and
// never overlap. An empty `delim` is a failed check: it would end no piece.
inline std::vector<std::string> split(const std::string& s, const std::string& delim) {
    VORN_ASSERT(!delim.empty());
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    for (auto pos = s.find(delim); pos != std::string::npos; pos = s.find(delim, start)) {
        pieces.emplace_back(s, start, pos - start);
        start = pos + delim.size();
    }
    pieces.emplace_back(s, start);
    return pieces;
}

}  // namespace vorn::string
