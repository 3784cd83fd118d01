// Part of no target: compile_cases.cmake compiles it once per kind of
// format. VORN_LOG keeps its format per call site, so only a string literal
// may be given.
#include <string>

#include "vorn/std/logging.hpp"

void logs(const char* text, const std::string& owned) {
#if defined(VORN_FORMAT_LITERAL)
    VORN_LOG(INFO, "%s %s", text, owned.c_str());
#elif defined(VORN_FORMAT_POINTER)
    VORN_LOG(INFO, text);
#elif defined(VORN_FORMAT_STRING)
    VORN_LOG(INFO, owned);
#endif
}
