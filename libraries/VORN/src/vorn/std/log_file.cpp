// Stub until the log-file branch lands.
#include "logging_internal.hpp"

namespace vorn::logging {

LogFileWriter::~LogFileWriter() = default;
void LogFileWriter::writeLine(const std::string&, const std::string&) {}
void LogFileWriter::clear() {}

namespace detail {
void writeToLogFile(log_level, const char*, int, const std::string&, const std::string&) {}
}  // namespace detail

}  // namespace vorn::logging
