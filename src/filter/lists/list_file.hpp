#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "list_line.hpp"

// A line left out of a list, as the build reports it.
struct skipped_line {
    std::size_t number;  // from 1
    line_kind kind;      // filter_rule or invalid
    std::string text;    // escaped, cut short when long
};

// What reading one list found.
struct list_report {
    std::string path;
    std::size_t lines = 0;
    // Names read, duplicates included.
    std::size_t entries = 0;
    std::size_t machine_names = 0;
    std::size_t skipped = 0;
    // The first few skipped lines.
    std::vector<skipped_line> first_skipped;
};

// A list that cannot be read; the text names the file.
class list_error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// How many skipped lines a report shows.
inline constexpr std::size_t SHOWN_SKIPPED = 5;

// Reads the list at `path`, adding its names to `names`. Lines of any length
// and bytes are read; past the first kilobytes of a line only a comment may
// go on. Throws list_error when the file cannot be read.
list_report read_list_file(const std::string& path, std::vector<std::string>& names);

// Reads a list from `text`, as read_list_file does a file's bytes.
list_report read_list_text(const std::string& path, std::string_view text,
                           std::vector<std::string>& names);

// `text` for a report line: printable ASCII as it is, every other byte and the
// backslash as \xNN, cut after the first 120 bytes with "...".
std::string escape_for_report(std::string_view text);
