// Part of no target: compile_cases.cmake compiles it once per case under
// -Wformat -Werror. VORN_LOG's arguments are checked against its format.
#include <cstddef>
#include <string>

#include "vorn/std/logging.hpp"

void logs(std::size_t size, const std::string& text, int count) {
#if defined(VORN_ARGS_MATCH)
    VORN_LOG(INFO, "Bytes: %zu from %s, %d times, 100%%", size, text.c_str(), count);
    VORN_LOG(INFO, "%d %u", static_cast<int>(size), static_cast<unsigned>(count));
    VORN_LOG(INFO, "No arguments");
    VORN_LOG(INFO, "");
#elif defined(VORN_ARGS_SIZE_AS_INT)
    VORN_LOG(INFO, "Bytes: %d", size);
#elif defined(VORN_ARGS_STRING_AS_TEXT)
    VORN_LOG(INFO, "From %s", text);
#elif defined(VORN_ARGS_MISSING)
    VORN_LOG(INFO, "%d of %d", count);
#elif defined(VORN_ARGS_EXTRA)
    VORN_LOG(INFO, "%d", count, count);
#endif
}
