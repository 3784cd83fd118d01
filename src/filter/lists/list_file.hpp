#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "list_entry.hpp"
#include "list_line.hpp"

// A line left out of a list, as the build reports it.
struct skipped_line {
    std::size_t number;  // from 1
    line_kind kind;      // filter_rule or invalid
    std::string text;    // escaped, without its line ending, cut short when long
};

// What a list's names do.
enum class list_role {
    block,  // what each line says: block, important or exception
    allow,  // never blocked: an allow list
};

// A list to read.
struct list_source {
    // As the setting names it: the report and the image call it so.
    std::string path;
    list_role role = list_role::block;
    // The image's number for it.
    std::uint16_t number = 0;
};

// What reading one list found.
struct list_report {
    std::string path;
    std::size_t lines = 0;
    // Comments and blank lines.
    std::size_t comments = 0;
    // Names read, duplicates included; of them, the lines' exceptions and
    // important ones.
    std::size_t entries = 0;
    std::size_t exceptions = 0;
    std::size_t important = 0;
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
// A list with at least this many skipped lines, more than it has lines
// that are read, is no list: random bytes, a web page.
inline constexpr std::size_t FOREIGN_LINES = 100;

// Reads the list of `source`, a regular file, adding its names to
// `entries`. Lines of any length and bytes are read; past the first
// kilobytes of a line only a comment may go on. Throws list_error when the
// file cannot be read or is no regular file (a device or a FIFO would never
// end).
list_report read_list_file(const list_source& source, std::vector<list_entry>& entries);

// Reads a list from `text`, as read_list_file does a file's bytes.
list_report read_list_text(const list_source& source, std::string_view text,
                           std::vector<list_entry>& entries);

// Why the list that `report` tells of is not one to build with, naming its
// file: most of its lines skipped (FOREIGN_LINES), or no entry; nothing when
// it is one.
std::optional<std::string> refusal(const list_report& report);

// `text` for a report line: printable ASCII as it is, every other byte and the
// backslash as \xNN, cut after the first 120 bytes with "...".
std::string escape_for_report(std::string_view text);
