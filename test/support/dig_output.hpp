#pragma once

#include <string>
#include <vector>

// What a run of dig printed, in its default layout.
struct dig_output {
    // From ";; ->>HEADER<<- opcode: QUERY, status: NOERROR, id: 1": "NOERROR".
    std::string status;
    // The ANSWER SECTION's records, blanks and tabs folded to one blank:
    // "one.example. 3600 IN A 192.0.2.1".
    std::vector<std::string> answers;
    // Lines where dig reports trouble: warnings, malformed or mismatched
    // replies, replies from elsewhere, timeouts.
    std::vector<std::string> complaints;
};

dig_output parse_dig(const std::string& text);
