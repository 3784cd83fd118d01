// The log call, the template entry points and the process-wide
// logging objects.
#include <cstdio>
#include <string_view>

#include "log_template.hpp"
#include "logging_internal.hpp"
#include "message_format.hpp"

namespace vorn::logging {

// Defined in one file so that they are created in this order before main and
// destroyed in reverse at exit.
log_format loggingFormat;
hashmap<std::thread::id, std::string> loggingThreadNames;
hashmap<std::thread::id, hashmap<log_level, std::string>> loggingStreamLines;

namespace detail {

LogFileWriter writer;
const tag_map tagMap(builtinTags());

std::mutex& loggingMutex() {
    // Constant-initialised, so it is usable before any dynamic initialiser runs.
    static constinit std::mutex mutex;
    return mutex;
}

namespace {

// Guarded by the lock like the rest; never destroyed, so that a line logged
// during static destruction still finds them.
template_cache& lineTemplate() {
    static template_cache& cache = *new template_cache;
    return cache;
}

// Guarded by the lock; constant-initialised like the lock.
constinit console_writer consoleWriter = nullptr;

void writeToConsole(const std::string& line, log_level level) {
    if (consoleWriter != nullptr) {
        consoleWriter(line, level);
    } else {
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
}

}  // namespace

}  // namespace detail

void setConsoleWriter(console_writer writer) {
    const std::lock_guard lock(detail::loggingMutex());
    detail::consoleWriter = writer;
}

bool tagOpening(string_parser& parser, std::string& out) {
    const std::string_view rest = parser.rest();
    std::size_t used = 0;
    const bool opened = detail::opensTag(rest, used);
    if (!opened) {
        out += '$';
        out.append(rest.substr(0, used));
    }
    parser.skip(used);
    return opened;
}

void parseString(string_parser& parser, std::string& out, const std::string& userStr,
                 log_level level, const char* file, int line) {
    const detail::compiled_template compiled(parser.rest());
    compiled.expand(out, userStr, level, file, line);
    parser.skip(compiled.read());
}

std::string applyFormatString(const std::string& str, log_level level, const char* file, int line) {
    const std::lock_guard lock(detail::loggingMutex());
    std::string out;
    detail::lineTemplate().get(loggingFormat.logOutputFormat).expand(out, str, level, file, line);
    return out;
}

void log(const std::string& format, log_level level, const char* file, int line, ...) {
    if (!detail::knownLevel(level)) {
        return;
    }
    // Reused, so a line costs no allocation once they have grown.
    thread_local std::string trimmed;
    thread_local std::string message;
    const bool endsInLn = !format.empty() && format.back() == '\n';
    if (endsInLn) {
        trimmed.assign(format, 0, format.size() - 1);
    }
    const std::string& withoutLn = endsInLn ? trimmed : format;

    va_list args;
    va_start(args, line);
    applyCFormatting(withoutLn, message, args);
    va_end(args);

    const std::lock_guard lock(detail::loggingMutex());
    detail::logFormatted(withoutLn, message, level, file, line);
}

namespace detail {

void logFormatted(const std::string& withoutLn, const std::string& message, log_level level,
                  const char* file, int line) {
    static std::string& finishedLine = *new std::string;
    if (level == NONE) {
        finishedLine.assign(message) += '\n';
        writeToConsole(finishedLine, NONE);
        std::fflush(stdout);
        return;
    }
    finishedLine.clear();
    lineTemplate()
        .get(loggingFormat.logOutputFormat)
        .expand(finishedLine, message, level, file, line);
    if (loggingFormat.logToConsole) {
        writeToConsole(finishedLine, level);
    }
    if (loggingFormat.logToFile) {
        writeToLogFile(level, file, line, withoutLn, finishedLine);
    }
}

}  // namespace detail

}  // namespace vorn::logging
