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

// A line with the source location it names ("relay.cpp:44").
struct located_line {
    std::string level;
    std::string where;
    std::string message;

    bool operator==(const located_line&) const = default;
};

std::ostream& operator<<(std::ostream& out, const located_line& line);

// As parse_log, keeping each line's source location.
std::vector<located_line> parse_located_log(const std::string& output);
// The same from text already without colours, such as a sample in a document.
located_line parse_located(const std::string& plain_line);
