#pragma once

#include <string>

// Why a query gets SERVFAIL instead of the upstream's response: the stage
// that refused it and the fault it found, for the one WARN line that says so.
struct refusal {
    const char* stage;
    std::string fault;
};

inline constexpr const char* UPSTREAM_FAILED = "upstream exchange failed";
inline constexpr const char* MALFORMED_RESPONSE = "malformed response from the upstream";
inline constexpr const char* REPLY_TOO_LONG = "reply does not fit";
inline constexpr const char* NOT_FORWARDED = "not forwarded";
