// Stub until the settings land.
#include <cstdio>

#include "logging_internal.hpp"

namespace vorn::logging {

void flush() {
    std::fflush(stderr);
    std::fflush(stdout);
}

}  // namespace vorn::logging
