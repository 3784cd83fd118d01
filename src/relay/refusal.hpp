#pragma once

#include <string>

// Why a query gets SERVFAIL instead of the upstream's response: the stage
// that refused it and the fault it found, for the one WARN line that says so.
struct refusal {
    const char* stage;
    std::string fault;
};

// Arrays, not pointers: one object each in the whole program, so that a stage
// is told by its address whichever file named it.
inline constexpr char UPSTREAM_FAILED[] = "upstream exchange failed";
inline constexpr char MALFORMED_RESPONSE[] = "malformed response from the upstream";
inline constexpr char REPLY_TOO_LONG[] = "reply does not fit";
inline constexpr char NOT_FORWARDED[] = "not forwarded";
