#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "name_matcher.hpp"

// What deciding one name found, apart from the name: the entry is a copy,
// so the decision outlives the text it was found in.
struct name_decision {
    // The distinct entries that block the name, each one rewrite pass; 0
    // when none does or an exception wins.
    std::size_t entries = 0;
    // The entry that decided, in lower case as its list holds it; empty when
    // the name matches no entry.
    std::string entry;
    // Its list, as the setting named it, or "built in"; views the image.
    std::string_view list;

    bool disallowed() const { return entries > 0; }
    // Whether an entry decided, blocking or excepting the name.
    bool matched() const { return !entry.empty(); }
};

// `name` (dotted text, any bytes) decided by `matcher`.
name_decision decide(const name_matcher& matcher, std::string_view name);

// "by entry 'doubleclick.net' of list 'built in'", for the log lines that
// say why a name was treated as disallowed.
std::string decided_by(const name_decision& decided);
