// Failed-check and exception reports with a stack trace.
#include "vorn/std/assert.hpp"

#include <execinfo.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "stack_trace.hpp"
#include "vorn/std/logging.hpp"

namespace vorn {

namespace {

constexpr int MAX_FRAMES = 50;

using frame_addresses = std::array<void*, MAX_FRAMES>;

struct free_deleter {
    void operator()(char** texts) const { std::free(texts); }
};

// backtrace_symbols returns one block holding the array and its texts.
using frame_texts = std::unique_ptr<char*[], free_deleter>;

// Describes the frames before anything is logged, so the log call cannot
// disturb the stack being reported.
void report(const frame_addresses& frames, int size, const std::string& headline,
            const char* subject, const char* path, int line) {
    const frame_texts texts(backtrace_symbols(frames.data(), size));
    logging::log(headline, logging::ERROR, __FILE__, __LINE__, subject, path, line);
    VORN_LOG(ERROR, "Stack Trace:");
    if (texts) {
        printStacktrace(texts.get(), size, path, line);
    }
}

}  // namespace

// Both reports capture the stack themselves so that frame 0 is the report.
void b_assert_failed(const char* expression, const char* path, int line) {
    frame_addresses frames{};
    const int size = backtrace(frames.data(), MAX_FRAMES);
    report(frames, size, "The assertion '%s' has failed in file '%s:%d'", expression, path, line);
}

void b_throw(const char* what, const char* path, int line) {
    frame_addresses frames{};
    const int size = backtrace(frames.data(), MAX_FRAMES);
    report(frames, size, "An exception '%s' has occurred in file '%s:%d'", what, path, line);
}

void printStacktrace(char** messages, int size, const char* path, int line) {
    for (int i = 1; i < size; ++i) {
        const std::string_view text(messages[i]);
        std::string stackLine(static_cast<std::size_t>(i - 1), '\t');
        if (i > 1) {
            stackLine += "\u2BA1";  // the arrow, E2 AE A1 in UTF-8
        }
        const auto open = text.find('(');
        stackLine += text.substr(0, open);
        std::string location;
        if (i == 1) {
            // Appended piece by piece: GCC 12 misreads the chain of operator+ (-Wrestrict).
            location = '\'';
            location += _macro_filename(path);
            location += ':';
            location += std::to_string(line);
            location += '\'';
        } else {
            const auto symbol = open == std::string_view::npos ? 0 : open + 1;
            location = text.substr(symbol, text.find('+', symbol) - symbol);
        }
        if (!location.empty()) {
            stackLine += " in ";
            stackLine += location;
        }
        VORN_LOG(ERROR, "%s", stackLine.c_str());
    }
}

std::string _macro_filename(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

}  // namespace vorn
