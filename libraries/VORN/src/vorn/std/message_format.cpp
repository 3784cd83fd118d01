// The printf-style formatting of the message.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "message_format.hpp"

namespace vorn::logging {

namespace {

template <typename Number>
void appendDecimal(std::string& out, Number value) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// Formats `format` into `out` when its only conversions are %d, %i, %u, %s
// and %%, without flags, width, precision or length: what vsnprintf writes for
// those is plain to compute, at a fraction of its cost. False for anything
// else, and for a null %s, leaving the work to vsnprintf.
bool formatPlainly(const char* format, std::string& out, va_list args) {
    out.clear();
    for (const char* at = format;;) {
        const char* percent = std::strchr(at, '%');
        if (percent == nullptr) {
            out.append(at);
            return true;
        }
        out.append(at, percent);
        switch (percent[1]) {
            case 'd':
            case 'i':
                appendDecimal(out, va_arg(args, int));
                break;
            case 'u':
                appendDecimal(out, va_arg(args, unsigned));
                break;
            case 's':
                if (const char* text = va_arg(args, const char*)) {
                    out.append(text);
                    break;
                }
                return false;
            case '%':
                out += '%';
                break;
            default:
                return false;
        }
        at = percent + 2;
    }
}

}  // namespace

void applyCFormatting(const std::string& format, std::string& output, va_list args) {
    va_list attempt;
    va_copy(attempt, args);
    const bool done = formatPlainly(format.c_str(), output, attempt);
    va_end(attempt);
    if (done) {
        return;  // no conversion can have written a zero character
    }
    // One pass into the room `output` already has; a second one, into exactly
    // the room needed, only when that was too small.
    va_copy(attempt, args);
    output.resize(std::max<std::size_t>(output.capacity(), 255));
    const int length = std::vsnprintf(output.data(), output.size() + 1, format.c_str(), attempt);
    va_end(attempt);
    if (length < 0) {
        output.clear();
        return;
    }
    if (static_cast<std::size_t>(length) > output.size()) {
        output.resize(static_cast<std::size_t>(length));
        std::vsnprintf(output.data(), output.size() + 1, format.c_str(), args);
    }
    output.resize(std::strlen(output.c_str()));
}

}  // namespace vorn::logging
