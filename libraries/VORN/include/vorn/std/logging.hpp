#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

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

// The log call: printf-style `format` with its arguments, at `level`, from the
// call site `file`:`line`. A level outside the eleven logs nothing.
void log(const std::string& format, log_level level, const char* file, int line, ...);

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

namespace vorn::logging::detail {

// Never called: VORN_LOG names it in dead code so that the compiler checks the
// arguments against the format (-Wformat). VORN_LOG puts "%s" before the
// format, for an extra "", so that an empty format, an empty line, is no
// -Wformat-zero-length warning.
[[gnu::format(printf, 1, 2)]] inline void checkFormat(const char*, ...) {}

}  // namespace vorn::logging::detail

// The log call from the current source location. The format text is built
// once per call site and kept, so `format` must be a string literal: `"" format`
// does not compile for anything else.
#define VORN_LOG(level, format, ...)                                                          \
    do {                                                                                      \
        if (false) {                                                                          \
            ::vorn::logging::detail::checkFormat("%s" format, "" __VA_OPT__(, ) __VA_ARGS__); \
        }                                                                                     \
        static const std::string vorn_log_format_("" format);                                 \
        ::vorn::logging::log(vorn_log_format_, ::vorn::logging::level, __FILE__,              \
                             __LINE__ __VA_OPT__(, ) __VA_ARGS__);                            \
    } while (false)
