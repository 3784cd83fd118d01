#include "name_decision.hpp"

#include <algorithm>

#include "name_text.hpp"

name_decision decide(const name_matcher& matcher, std::string_view name) {
    const name_match found = matcher.match(name);
    name_decision decided{found.entries, std::string(found.entry), found.list};
    // The entry views the name, whose letters may be in either case.
    std::transform(decided.entry.begin(), decided.entry.end(), decided.entry.begin(), [](char c) {
        return static_cast<char>(fold_case(static_cast<unsigned char>(c)));
    });
    return decided;
}

std::string decided_by(const name_decision& decided) {
    // The entry is a piece of a name from the wire.
    return "by entry '" + escape_for_log(decided.entry) + "' of list '" +
           escape_for_log(std::string(decided.list)) + "'";
}
