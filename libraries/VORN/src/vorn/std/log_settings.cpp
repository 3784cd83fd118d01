/*
 * Changes the shared logging settings and thread names and turns streamed text into log lines,
 * holding the logging mutex around each access to that state. Most setters hand a pointer to a
 * log_format member to assign or assignLevelEntry, which lock and then write. log_stream gathers
 * text per thread and level and logs each completed line before it lets go of the mutex. flush
 * touches only the standard streams and takes no lock.
 */
#include <cstdio>
#include <mutex>
#include <thread>

#include "logging_internal.hpp"

namespace vorn::logging {

namespace {

// Field and Value are deduced apart because setMaxFileSize passes a std::size_t for a
// std::uint64_t field, and these need not be one type.
template <typename Field, typename Value>
void assign(Field log_format::*field, const Value& value) {
    const std::lock_guard lock(detail::loggingMutex());
    loggingFormat.*field = value;
}

using level_table = std::array<std::string, LOG_LEVEL_COUNT>;

// A value outside the eleven levels changes nothing.
void assignLevelEntry(level_table log_format::*table, log_level level, const std::string& value) {
    if (!detail::knownLevel(level)) {
        return;
    }
    const std::lock_guard lock(detail::loggingMutex());
    (loggingFormat.*table)[level] = value;
}

}  // namespace

void setLogFormat(const log_format& format) {
    const std::lock_guard lock(detail::loggingMutex());
    // The running state is replaced too: a fresh log_format has an empty lastFile, so the next
    // line written to a file starts again at rollover 0.
    loggingFormat = format;
}

void setLogColor(log_level level, const std::string& newFormat) {
    assignLevelEntry(&log_format::levelColors, level, newFormat);
}

void setLogName(log_level level, const std::string& newFormat) {
    assignLevelEntry(&log_format::levelNames, level, newFormat);
}

void setLogOutputFormat(const std::string& newFormat) {
    assign(&log_format::logOutputFormat, newFormat);
}

void setLogToFile(bool shouldLogToFile) {
    assign(&log_format::logToFile, shouldLogToFile);
}

void setLogToConsole(bool shouldLogToConsole) {
    assign(&log_format::logToConsole, shouldLogToConsole);
}

void setLogPath(const std::string& path) {
    assign(&log_format::logFilePath, path);
}

void setLogFileName(const std::string& fileName) {
    assign(&log_format::logFileName, fileName);
}

void setMaxFileSize(std::size_t fileSize) {
    assign(&log_format::logMaxFileSize, fileSize);
}

void setThreadName(const std::string& name) {
    const std::lock_guard lock(detail::loggingMutex());
    loggingThreadNames[std::this_thread::get_id()] = name;
}

void flush() {
    std::fflush(stderr);
    std::fflush(stdout);
}

void log_stream(const std::string& str, const logger& logger) {
    if (!detail::knownLevel(logger.level)) {
        return;
    }
    const std::lock_guard lock(detail::loggingMutex());
    std::string& pending = loggingStreamLines[std::this_thread::get_id()][logger.level];
    pending += str;
    // Only the new text is searched, so lines kept after a throwing log call are tried again when
    // text with a line feed next arrives.
    if (str.find('\n') == std::string::npos) {
        return;
    }
    // "ab" + "c\nd\ne" logs "abc" and "d"; "e" waits for its line feed. Each
    // line leaves the pending text only once it is logged, so a throwing log
    // call keeps it and everything after it.
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        const std::string line = pending.substr(0, end);
        detail::logFormatted(line, line, logger.level, logger.file, logger.line);
        pending.erase(0, end + 1);
    }
}

}  // namespace vorn::logging
