#pragma once

#include <ostream>
#include <string>
#include <vector>

// One line of the relay's log, without its time, source location and colours.
struct log_line {
    std::string level;
    std::string message;

    bool operator==(const log_line&) const = default;
};

std::ostream& operator<<(std::ostream& out, const log_line& line);

// The complete lines of `output`, the relay's standard output. A line reads
// "[time] [LEVEL] (file:line) message" once its colour sequences are removed.
std::vector<log_line> parse_log(const std::string& output);
