#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "log_file.hpp"
#include "log_tags.hpp"
#include "vorn/std/logging.hpp"

// State and helpers shared by the logging sources. Whatever reads or writes
// the logging state expects loggingMutex() to be held by the caller.
namespace vorn::logging {

// The name set for each thread, and each thread's text per level streamed
// through log_stream that has not ended in a line feed yet.
extern hashmap<std::thread::id, std::string> loggingThreadNames;
extern hashmap<std::thread::id, hashmap<log_level, std::string>> loggingStreamLines;

}  // namespace vorn::logging

namespace vorn::logging::detail {

// The eleven levels NONE to FATAL; any other value indexes no table.
constexpr bool knownLevel(log_level level) {
    return static_cast<std::uint32_t>(level) < LOG_LEVEL_COUNT;
}

// Serialises the settings record, the thread-name and stream maps, the file
// branch with its writer, and the write of each finished line.
std::mutex& loggingMutex();

// Steps 3 to 6 of the log call for an already formatted `message`;
// `withoutLn` is the caller's format text with one trailing line feed removed.
void logFormatted(const std::string& withoutLn, const std::string& message, log_level level,
                  const char* file, int line);

// The file branch: appends the stripped `finishedLine` to the rolling file.
void writeToLogFile(log_level level, const char* file, int line, const std::string& withoutLn,
                    const std::string& finishedLine);

// The output of a tag that is the same at every call (RC), else nothing.
std::optional<std::string_view> constantOutput(const tag& t);

// What a lookup beyond the tag table writes to standard error.
void reportTagOutOfBounds();

// What the FILE tag shows for `path`: `filename` without building a string.
std::string_view shownFileName(std::string_view path);

// The 21 built-in tags, in table order.
std::vector<tag> builtinTags();

// The process-wide objects all live in logging.cpp, created in this order:
// loggingFormat, loggingThreadNames, loggingStreamLines, writer, tagMap.
extern LogFileWriter writer;
extern const tag_map tagMap;

}  // namespace vorn::logging::detail
