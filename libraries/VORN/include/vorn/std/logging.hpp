#pragma once

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vorn {

template <typename K, typename V>
using hashmap = std::unordered_map<K, V>;

}  // namespace vorn

namespace vorn::logging {

enum log_level : std::int32_t {
    NONE = 0,
    TRACE0 = 1,
    TRACE1 = 2,
    TRACE2 = 3,
    TRACE3 = 4,
    TRACE = 5,
    DEBUG = 6,
    INFO = 7,
    WARN = 8,
    ERROR = 9,
    FATAL = 10,
};

inline constexpr std::size_t LOG_LEVEL_COUNT = 11;

// The logging settings. currentWidth, currentRollover and lastFile are running
// state kept by the log call itself.
struct log_format {
    std::string logOutputFormat =
        "\x1b[94m[${{TIME}}]${{RC}} ${{LF}}[${{LOG_LEVEL}}]${{RC}} "
        "\x1b[35m(${{FILE}}:${{LINE}})${{RC}} ${{CNR}}${{STR}}${{RC}}\n";
    std::array<std::string, LOG_LEVEL_COUNT> levelNames{"STDOUT", "TRACE0", "TRACE1", "TRACE2",
                                                        "TRACE3", "TRACE",  "DEBUG",  "INFO",
                                                        "WARN",   "ERROR",  "FATAL"};
    std::array<std::string, LOG_LEVEL_COUNT> levelColors{
        "\x1b[0m",  "\x1b[22;97m", "\x1b[97m", "\x1b[97m", "\x1b[97m",   "\x1b[97m",
        "\x1b[36m", "\x1b[92m",    "\x1b[93m", "\x1b[91m", "\x1b[97;41m"};
    bool printFullFileName = false;
    bool ensureAlignment = false;
    bool logToFile = false;
    bool logToConsole = true;
    std::string logFilePath;
    std::string logFileName = "${{ISO_YEAR}}";
    std::uint64_t logMaxFileSize = 10485760;
    std::uint64_t currentWidth = 0;
    std::uint64_t currentRollover = 0;
    std::string lastFile;
};

// The settings in use. Change them through the setters below; a program that
// logs from several threads must not touch the fields directly.
extern log_format loggingFormat;
extern hashmap<std::thread::id, std::string> loggingThreadNames;
extern hashmap<std::thread::id, hashmap<log_level, std::string>> loggingStreamLines;

// What every tag function receives. The references live for one expansion.
struct tag_func_param {
    log_level level;
    const std::string& file;
    const std::string& line;
    const std::string& raw_string;
    const std::string& formatted_string;
};

struct tag {
    std::string tag;
    std::function<std::string(const tag_func_param&)> func;
    // When set, writes the same output straight onto the line; the expansion
    // prefers it, sparing a temporary string per tag.
    void (*append)(const tag_func_param&, std::string& out) = nullptr;
};

// Fixed table of tags addressed by a slot computed from a name's first two
// characters; names are never compared.
class tag_map {
  public:
    explicit tag_map(const std::vector<vorn::logging::tag>& tags);
    tag_map(const tag_map& other);
    tag_map& operator=(const tag_map&) = delete;

    static std::uint64_t hash(const vorn::logging::tag& t);
    void insert(const vorn::logging::tag& t);
    // A name outside the table writes "Tag out of bounds" to standard error
    // and yields an empty tag.
    const vorn::logging::tag& operator[](const std::string& name) const;
    const vorn::logging::tag& find(std::string_view name) const;
    // The same lookup without the report: null for a name outside the table.
    const vorn::logging::tag* at(std::string_view name) const;

  private:
    std::unique_ptr<vorn::logging::tag[]> tags;
    std::uint64_t size = 0;
};

class string_parser {
  public:
    explicit string_parser(std::string str) : _str(std::move(str)) {}
    // At the end yields the text's terminating zero character.
    char next() { return _pos < _str.size() ? _str[_pos++] : (++_pos, '\0'); }
    bool has_next() const { return _pos < _str.size(); }
    // The text not read yet, and a way to consume it in bulk.
    std::string_view rest() const {
        return has_next() ? std::string_view(_str).substr(_pos) : std::string_view();
    }
    void skip(std::size_t count) { _pos += count; }

  private:
    std::string _str;
    std::uint64_t _pos = 0;
};

// The log call: printf-style `format` with its arguments, at `level`, from the
// call site `file`:`line`. A level outside the eleven logs nothing.
void log(const std::string& format, log_level level, const char* file, int line, ...);

std::string applyFormatString(const std::string& str, log_level level, const char* file, int line);
void parseString(string_parser& parser, std::string& out, const std::string& userStr,
                 log_level level, const char* file, int line);
bool tagOpening(string_parser& parser, std::string& out);
void applyCFormatting(const std::string& format, std::string& output, va_list args);
std::string stripANSI(const std::string& str);
std::string ensureHasDigits(int current, int digits);
std::string filename(const std::string& path);

// Run-time settings; each takes effect at the next log call.
void setLogFormat(const log_format& format);
void setLogColor(log_level level, const std::string& newFormat);
void setLogName(log_level level, const std::string& newFormat);
void setLogOutputFormat(const std::string& newFormat);
void setLogToFile(bool shouldLogToFile);
void setLogToConsole(bool shouldLogToConsole);
void setLogPath(const std::string& path);
void setLogFileName(const std::string& fileName);
void setMaxFileSize(std::size_t fileSize);
void setThreadName(const std::string& name);

// Takes the console lines in place of standard output: each line the log call
// would write there (for NONE the message and its line feed) with the call's
// level, called under the logging lock. Null restores standard output.
using console_writer = void (*)(std::string_view line, log_level level);
void setConsoleWriter(console_writer writer);
// Flushes standard error, then standard output; the log file keeps its buffer.
void flush();

// How text streamed through log_stream is logged.
struct logger {
    log_level level;
    const char* file;
    std::int32_t line;
};

// Collects `str` per thread and per level; logs every completed line. A level
// outside the eleven collects and logs nothing.
void log_stream(const std::string& str, const logger& logger);

}  // namespace vorn::logging

// The log call from the current source location. The format text is built
// once per call site and kept, so `format` must be a string literal: `"" format`
// does not compile for anything else.
#define VORN_LOG(level, format, ...)                                             \
    do {                                                                         \
        static const std::string vorn_log_format_("" format);                    \
        ::vorn::logging::log(vorn_log_format_, ::vorn::logging::level, __FILE__, \
                             __LINE__ __VA_OPT__(, ) __VA_ARGS__);               \
    } while (false)
