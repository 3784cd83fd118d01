#pragma once

#include <string>

// `name` for a log line: bytes outside printable ASCII, and the backslash,
// become \DDD as DNS presentation format writes them.
std::string escape_for_log(const std::string& name);
