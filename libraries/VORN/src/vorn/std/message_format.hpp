#pragma once

#include <cstdarg>
#include <string>

namespace vorn::logging {

// Formats `format` with `args` as vsnprintf does, into `output`; an encoding
// error leaves it empty.
void applyCFormatting(const std::string& format, std::string& output, va_list args);

}  // namespace vorn::logging
