#include "log_text.hpp"

#include <cstddef>

namespace {

using vorn::logging::log_level;

int journal_priority(log_level level) {
    switch (level) {
        case vorn::logging::ERROR:
        case vorn::logging::FATAL:
            return 3;
        case vorn::logging::WARN:
            return 4;
        case vorn::logging::DEBUG:
        case vorn::logging::TRACE:
        case vorn::logging::TRACE0:
        case vorn::logging::TRACE1:
        case vorn::logging::TRACE2:
        case vorn::logging::TRACE3:
            return 7;
        default:
            return 6;
    }
}

// Where the escape sequence that starts at `at` ends: after a control
// sequence (ESC '[', parameter and intermediate bytes, one final byte), or
// after a lone ESC. A line feed is never part of one.
std::size_t escape_end(std::string_view text, std::size_t at) {
    std::size_t i = at + 1;
    if (i == text.size() || text[i] != '[') {
        return i;
    }
    ++i;
    while (i < text.size() && text[i] >= 0x20 && text[i] <= 0x3f) {
        ++i;
    }
    if (i < text.size() && text[i] >= 0x40 && text[i] <= 0x7e) {
        ++i;
    }
    return i;
}

}  // namespace

void append_log_text(std::string& out, std::string_view text, log_level level, bool journal) {
    if (!journal) {
        out.append(text);
        return;
    }
    const char prefix[] = {'<', static_cast<char>('0' + journal_priority(level)), '>'};
    bool line_start = true;
    for (std::size_t i = 0; i < text.size();) {
        if (line_start) {
            out.append(prefix, sizeof prefix);
            line_start = false;
        }
        if (text[i] == '\x1b') {
            i = escape_end(text, i);
            continue;
        }
        line_start = text[i] == '\n';
        out += text[i++];
    }
}
