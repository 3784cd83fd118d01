#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "match_image.hpp"

// What one line of a block list holds.
enum class line_kind {
    names,        // names (or only the machine's own names, left out)
    comment,      // a comment or a blank line
    filter_rule,  // filter syntax this reader does not take: skipped
    invalid,      // anything else: skipped
};

struct list_line {
    line_kind kind = line_kind::comment;
    // Folded to lower case, without a trailing dot.
    std::vector<std::string> names;
    // What they do: block, or as "@@||name^" exception, or as
    // "||name^$important" important.
    match_image::effect effect = match_image::effect::block;
    // The machine's own names the line held (localhost and the like), left out.
    std::size_t machine_names = 0;
};

// Reads one line of a list, without its '\n'; a '\r' ending it is dropped.
// Takes hosts lines ("0.0.0.0 name..."), bare names and "||name^" filter
// lines (with "$important", or as "@@||name^" exceptions), each with an
// optional "#" comment where a comment fits; a filter list's "[Adblock ...]"
// header is a comment.
list_line read_list_line(std::string_view line);

// Whether `line` holds the start of a comment: a '#' or '!' opening it, or a
// '#' after a space or tab. A line cut short there holds its names whole.
bool holds_comment(std::string_view line);

// `text` as an entry: letters folded to lower case, one trailing dot dropped;
// nothing unless it is made of letters, digits, '-', '_' and dots, with labels
// of 1 to 63 bytes and at most 253 bytes in all.
std::optional<std::string> list_name(std::string_view text);

// Whether the folded `name` is one that hosts files carry for the machine
// itself (localhost, broadcasthost, ip6-loopback, 0.0.0.0 and the like).
bool is_machine_name(std::string_view name);
