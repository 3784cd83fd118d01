#pragma once

#include <fstream>
#include <memory>
#include <string>

namespace vorn::logging {

// Appends lines to one open file at a time; reopens only when the path
// changes. No flush per line: the buffer reaches the disk when it fills, when
// the path changes and when the writer is destroyed.
class LogFileWriter {
  public:
    LogFileWriter() = default;
    ~LogFileWriter();
    LogFileWriter(const LogFileWriter&) = delete;
    LogFileWriter& operator=(const LogFileWriter&) = delete;

    // Throws std::runtime_error("Unable to open console filestream!\n") when
    // the file cannot be opened.
    void writeLine(const std::string& path, const std::string& line);
    // Flushes and closes the held stream; failures go to standard error.
    void clear();

  private:
    std::string m_path;
    std::unique_ptr<std::ofstream> output;
};

}  // namespace vorn::logging
