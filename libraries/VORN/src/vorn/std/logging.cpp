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

// Reads the line template in place instead of copying it: the caller holds
// the lock, so the template cannot change during the expansion.
class text_cursor {
  public:
    explicit text_cursor(std::string_view text) : _text(text) {}
    char next() { return _text[_pos++]; }
    bool has_next() const { return _pos < _text.size(); }

  private:
    std::string_view _text;
    std::size_t _pos = 0;
};

// After a "$": copies it and the look-ahead unless they are "{{".
template <typename Cursor>
bool opensTag(Cursor& parser, std::string& out) {
    const std::size_t start = out.size();
    out += '$';
    for (int brace = 0; brace < 2; ++brace) {
        if (!parser.has_next()) {
            return false;
        }
        const char c = parser.next();
        out += c;
        if (c != '{') {
            return false;
        }
    }
    out.resize(start);
    return true;
}

template <typename Cursor>
void expand(Cursor& parser, std::string& out, const std::string& userStr, log_level level,
            const char* file, int line) {
    const std::string shownFile(detail::shownFileName(file));
    const std::string lineText = std::to_string(line);
    const tag_func_param param{level, shownFile, lineText, userStr, userStr};
    std::string name;
    while (parser.has_next()) {
        const char c = parser.next();
        if (c != '$') {
            out += c;
            continue;
        }
        if (!opensTag(parser, out)) {
            continue;
        }
        name.clear();
        while (parser.has_next()) {
            const char n = parser.next();
            if (n == '}') {
                break;
            }
            name += n;
        }
        // The second closing brace, left unexamined when it ends the template.
        if (parser.has_next()) {
            const char second = parser.next();
            if (parser.has_next() && second != '}') {
                std::fputs("Error processing tag, is not closed with two '}'!\n", stderr);
                return;
            }
        }
        if (loggingFormat.ensureAlignment && name == "STR") {
            auto& width = loggingFormat.currentWidth;
            width = std::max<std::uint64_t>(width, out.size());
            out.append(width - out.size(), ' ');
        }
        const tag& found = detail::tagMap[name];
        if (found.func) {
            out += found.func(param);
        }
    }
}

}  // namespace

bool tagOpening(string_parser& parser, std::string& out) {
    return opensTag(parser, out);
}

void parseString(string_parser& parser, std::string& out, const std::string& userStr,
                 log_level level, const char* file, int line) {
    expand(parser, out, userStr, level, file, line);
}

std::string applyFormatString(const std::string& str, log_level level, const char* file, int line) {
    const std::string& layout = loggingFormat.logOutputFormat;
    std::string out;
    out.reserve(layout.size() + str.size());
    text_cursor parser(layout);
    expand(parser, out, str, level, file, line);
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
    const bool endsInLn = !format.empty() && format.back() == '\n';
    const std::string trimmed = endsInLn ? format.substr(0, format.size() - 1) : std::string();
    const std::string& withoutLn = endsInLn ? trimmed : format;

    std::string message;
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
    const std::string finishedLine = applyFormatString(message, level, file, line);
    if (loggingFormat.logToConsole) {
        std::fwrite(finishedLine.data(), 1, finishedLine.size(), stdout);
    }
    if (loggingFormat.logToFile) {
        writeToLogFile(level, file, line, withoutLn, finishedLine);
    }
}

}  // namespace detail

}  // namespace vorn::logging
