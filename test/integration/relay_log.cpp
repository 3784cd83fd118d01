/*
 * Turns captured relay output into level and message pairs that tests can compare. parse_log cuts
 * the text at newlines, and each piece loses its colour sequences before split looks for the
 * brackets, since an escape between them would hide the markers.
 */
#include "relay_log.hpp"

namespace {

// ECMA-48 select-graphic-rendition sequences: ESC '[' parameters 'm'.
std::string without_colours(const std::string& line) {
    std::string plain;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
            // Lands on the closing 'm', which the loop's ++i then steps over. A sequence without
            // an end drops the rest of the line.
            i = line.find('m', i);
            if (i == std::string::npos) {
                break;
            }
            continue;
        }
        plain += line[i];
    }
    return plain;
}

log_line split(const std::string& line) {
    const auto level_start = line.find("] [");
    // When "] [" is missing, npos + 3 wraps round to 2 and the search is harmless: the check below
    // still refuses the line.
    const auto level_end = line.find(']', level_start + 3);
    const auto message_start = line.find(") ", level_end);
    if (level_start == std::string::npos || level_end == std::string::npos ||
        message_start == std::string::npos) {
        return {"", line};  // not a log line: kept whole, so a comparison shows it
    }
    return {line.substr(level_start + 3, level_end - level_start - 3),
            line.substr(message_start + 2)};
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const log_line& line) {
    return out << "[" << line.level << "] " << line.message;
}

std::vector<log_line> parse_log(const std::string& output) {
    std::vector<log_line> lines;
    std::size_t start = 0;
    // Text behind the last newline is an unfinished line and is left out.
    for (auto end = output.find('\n'); end != std::string::npos; end = output.find('\n', start)) {
        lines.push_back(split(without_colours(output.substr(start, end - start))));
        start = end + 1;
    }
    return lines;
}
