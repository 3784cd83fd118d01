// The log call, the line template expansion and the process-wide logging
// objects.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "logging_internal.hpp"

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

}  // namespace detail

namespace {

constexpr std::string_view NOT_CLOSED = "Error processing tag, is not closed with two '}'!\n";

// After a "$": true when `rest` opens a tag with "{{". Otherwise "$" and the
// one or two characters looked at go to `out` unchanged. `used` is how many
// characters of `rest` were read.
bool opensTag(std::string_view rest, std::string& out, std::size_t& used) {
    used = 0;
    while (used < 2 && used < rest.size() && rest[used] == '{') {
        ++used;
    }
    if (used == 2) {
        return true;
    }
    if (used < rest.size()) {
        ++used;  // the character that was not a "{"
    }
    out += '$';
    out.append(rest.substr(0, used));
    return false;
}

// Expands `text` into `out`; returns how much of it was read, which is all
// of it unless a tag is not closed. Plain runs are copied in bulk.
std::size_t expand(std::string_view text, std::string& out, const std::string& userStr,
                   log_level level, const char* file, int line) {
    const std::string shownFile(detail::shownFileName(file));
    const std::string lineText = std::to_string(line);
    const tag_func_param param{level, shownFile, lineText, userStr, userStr};
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t dollar = text.find('$', pos);
        if (dollar == std::string_view::npos) {
            out.append(text.substr(pos));
            return text.size();
        }
        out.append(text.substr(pos, dollar - pos));
        std::size_t used = 0;
        const bool opened = opensTag(text.substr(dollar + 1), out, used);
        pos = dollar + 1 + used;
        if (!opened) {
            continue;
        }
        const std::size_t close = std::min(text.find('}', pos), text.size());
        const std::string_view name = text.substr(pos, close - pos);
        pos = std::min(close + 1, text.size());
        // The second closing brace, left unexamined when it ends the template.
        if (pos < text.size()) {
            const char second = text[pos++];
            if (pos < text.size() && second != '}') {
                std::fwrite(NOT_CLOSED.data(), 1, NOT_CLOSED.size(), stderr);
                return pos;
            }
        }
        if (loggingFormat.ensureAlignment && name == "STR") {
            auto& width = loggingFormat.currentWidth;
            width = std::max<std::uint64_t>(width, out.size());
            out.append(width - out.size(), ' ');
        }
        const tag& found = detail::tagMap.find(name);
        if (found.append) {
            found.append(param, out);
        } else if (found.func) {
            out += found.func(param);
        }
    }
    return pos;
}

}  // namespace

bool tagOpening(string_parser& parser, std::string& out) {
    std::size_t used = 0;
    const bool opened = opensTag(parser.rest(), out, used);
    parser.skip(used);
    return opened;
}

void parseString(string_parser& parser, std::string& out, const std::string& userStr,
                 log_level level, const char* file, int line) {
    parser.skip(expand(parser.rest(), out, userStr, level, file, line));
}

std::string applyFormatString(const std::string& str, log_level level, const char* file, int line) {
    const std::string& layout = loggingFormat.logOutputFormat;
    std::string out;
    out.reserve(layout.size() + str.size());
    expand(layout, out, str, level, file, line);
    return out;
}

void applyCFormatting(const std::string& format, std::string& output, va_list args) {
    va_list measuring;
    va_copy(measuring, args);
    const int length = std::vsnprintf(nullptr, 0, format.c_str(), measuring);
    va_end(measuring);
    if (length < 0) {
        output.clear();
        return;
    }
    // The string's own storage is the buffer of exactly length + 1 bytes.
    output.resize(static_cast<std::size_t>(length));
    std::vsnprintf(output.data(), output.size() + 1, format.c_str(), args);
    output.resize(std::strlen(output.c_str()));
}

void log(const std::string& format, log_level level, const char* file, int line, ...) {
    if (!detail::knownLevel(level)) {
        return;
    }
    const bool endsInLn = !format.empty() && format.back() == '\n';
    const std::string trimmed = endsInLn ? format.substr(0, format.size() - 1) : std::string();
    const std::string& withoutLn = endsInLn ? trimmed : format;

    // Reused, so a line costs no allocation once the buffer has grown.
    thread_local std::string message;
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
    if (level == NONE) {
        std::fwrite(message.data(), 1, message.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        return;
    }
    // Guarded by the lock like the rest; never destroyed, so a line logged
    // during static destruction still finds it.
    static std::string& finishedLine = *new std::string;
    finishedLine.clear();
    expand(loggingFormat.logOutputFormat, finishedLine, message, level, file, line);
    if (loggingFormat.logToConsole) {
        std::fwrite(finishedLine.data(), 1, finishedLine.size(), stdout);
    }
    if (loggingFormat.logToFile) {
        writeToLogFile(level, file, line, withoutLn, finishedLine);
    }
}

}  // namespace detail

}  // namespace vorn::logging
