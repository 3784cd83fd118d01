// Properties of vorn's string helpers over arbitrary text.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vorn/std/string.hpp"

namespace {

void require(bool property) {
    if (!property) {
        std::abort();
    }
}

std::string join(const std::vector<std::string>& pieces, const std::string& delim) {
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // The delimiter goes before each piece but the first, so empty pieces survive: "a", "" and
        // "b" with "," give "a,,b".
        joined += (i == 0 ? "" : delim) + pieces[i];
    }
    return joined;
}

// The search resumes after the whole delimiter, so "aaa" holds "aa" once, not twice. An empty
// delimiter would be found at the same place for ever, so callers must rule it out.
std::size_t occurrences(const std::string& text, const std::string& delim) {
    std::size_t count = 0;
    for (auto pos = text.find(delim); pos != std::string::npos;
         pos = text.find(delim, pos + delim.size())) {
        ++count;
    }
    return count;
}

// Split gives back the text when joined, one piece more than there are
// (non-overlapping) delimiters, and no piece holds a delimiter.
void check_split(const std::string& text, const std::string& delim,
                 const std::vector<std::string>& pieces) {
    require(join(pieces, delim) == text);
    require(pieces.size() == occurrences(text, delim) + 1);
    for (const std::string& piece : pieces) {
        require(piece.find(delim) == std::string::npos);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const char delim = input.ConsumeIntegral<char>();
    const std::string text_delim = input.ConsumeRandomLengthString(8);
    const std::string search = input.ConsumeRandomLengthString(16);
    // Takes whatever the calls above left, so it has to come last.
    const std::string text = input.ConsumeRemainingBytesAsString();

    check_split(text, std::string(1, delim), vorn::string::split(text, delim));
    if (!text_delim.empty()) {
        check_split(text, text_delim, vorn::string::split(text, text_delim));
    }
    const bool found = vorn::string::contains(text, search);
    // An empty search string is expected to be found just when the text holds a NUL byte, whereas
    // std::string::find would report it at position 0 of any text; hence the separate case.
    if (search.empty()) {
        require(found == (text.find('\0') != std::string::npos));
    } else {
        require(found == (text.find(search) != std::string::npos));
    }
    return 0;
}
