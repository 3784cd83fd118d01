#pragma once

#include <cstdlib>

namespace vorn {

// Logs "The assertion '<expression>' has failed in file '<path>:<line>'", then
// the stack trace, at ERROR. Returns; ending the process is VORN_ASSERT's step.
void b_assert_failed(const char* expression, const char* path, int line);

// The same report for an exception that occurred at a source location.
void b_throw(const char* what, const char* path, int line);

}  // namespace vorn

// One expression: safe under a dangling else, evaluates `condition` once.
#define VORN_ASSERT(condition)    \
    (static_cast<bool>(condition) \
         ? static_cast<void>(0)   \
         : (::vorn::b_assert_failed(#condition, __FILE__, __LINE__), std::exit(1)))
