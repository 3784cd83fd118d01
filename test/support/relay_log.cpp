/*
 * Turns the relay's raw output into structured entries: the text is split at newlines, stripped of
 * colour sequences, then cut at the bracketed level and the parenthesised location. One parser
 * keeps the location, the other drops it after the same work. The stream operators print an entry
 * in a similar shape.
 */
#include "relay_log.hpp"

namespace {

// ECMA-48 select-graphic-rendition sequences: ESC '[' parameters 'm'.
std::string without_colours(const std::string& line) {
    std::string plain;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
            // Leaves i on the 'm', which the loop's increment then skips: ESC "[32mok" becomes
            // "ok". A sequence with no 'm' drops the rest of the line.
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

std::vector<std::string> complete_lines(const std::string& output) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Text after the last newline is left out, since it may be half a line: "a\nb" gives just "a".
    for (auto end = output.find('\n'); end != std::string::npos; end = output.find('\n', start)) {
        lines.push_back(without_colours(output.substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

}  // namespace

located_line parse_located(const std::string& line) {
    // For "[t] [info] (f:1) up" the markers are found at 2, 9 and 15, giving "info", "f:1" and
    // "up". A failed first search does no harm before the check below, as npos + 3 wraps round to
    // 2.
    const auto level_start = line.find("] [");
    const auto level_end = line.find("] (", level_start + 3);
    const auto message_start = line.find(") ", level_end);
    if (level_start == std::string::npos || level_end == std::string::npos ||
        message_start == std::string::npos) {
        return {"", "", line};  // not a log line: kept whole, so a comparison shows it
    }
    return {line.substr(level_start + 3, level_end - level_start - 3),
            line.substr(level_end + 3, message_start - level_end - 3),
            line.substr(message_start + 2)};
}

std::ostream& operator<<(std::ostream& out, const log_line& line) {
    return out << "[" << line.level << "] " << line.message;
}

std::ostream& operator<<(std::ostream& out, const located_line& line) {
    return out << "[" << line.level << "] (" << line.where << ") " << line.message;
}

std::vector<log_line> parse_log(const std::string& output) {
    std::vector<log_line> lines;
    for (const std::string& line : complete_lines(output)) {
        located_line parsed = parse_located(line);
        lines.push_back({std::move(parsed.level), std::move(parsed.message)});
    }
    return lines;
}

std::vector<located_line> parse_located_log(const std::string& output) {
    std::vector<located_line> lines;
    for (const std::string& line : complete_lines(output)) {
        lines.push_back(parse_located(line));
    }
    return lines;
}
