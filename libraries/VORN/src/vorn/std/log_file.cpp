#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "log_template.hpp"
#include "logging_internal.hpp"

namespace vorn::logging {

namespace {

constexpr const char* STREAM_ERROR = "There has been an error in the logging file stream!\n";

}  // namespace

LogFileWriter::~LogFileWriter() {
    clear();
}

void LogFileWriter::writeLine(const std::string& path, const std::string& line) {
    if (!output || path != m_path) {
        clear();
        output.reset();
        auto opened = std::make_unique<std::ofstream>(path, std::ios::out | std::ios::app);
        if (!opened->good()) {
            // Nothing usable is kept, so the next line tries to open again.
            m_path.clear();
            throw std::runtime_error("Unable to open console filestream!\n");
        }
        output = std::move(opened);
        m_path = path;
    }
    if (!output->good()) {
        std::cerr << STREAM_ERROR;
        output->clear();
    }
    *output << line;
}

void LogFileWriter::clear() {
    if (!output || !output->is_open()) {
        return;
    }
    try {
        output->flush();
        output->close();
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return;
    }
    // A flush or close that fails, on a full disk for instance, loses the
    // buffered lines: say so, as for a failed write.
    if (output->fail()) {
        std::cerr << STREAM_ERROR;
    }
}

namespace detail {

void writeToLogFile(log_level level, const char* file, int line, const std::string& withoutLn,
                    const std::string& finishedLine) {
    static template_cache& nameTemplate = *new template_cache;
    std::string fileName;
    nameTemplate.get(loggingFormat.logFileName).expand(fileName, withoutLn, level, file, line);

    std::string path = loggingFormat.logFilePath;
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    if (fileName != loggingFormat.lastFile) {
        loggingFormat.currentRollover = 0;
        loggingFormat.lastFile = fileName;
    }
    path += fileName + "-" + std::to_string(loggingFormat.currentRollover) + ".log";

    // 2024-03-05-0.log -> 2024-03-05-1.log -> ...: the call that finds its file
    // over the limit still appends to it; the next call takes the next number.
    // Only what has reached the disk counts, not the writer's buffer.
    if (std::filesystem::exists(path) &&
        std::filesystem::file_size(path) > loggingFormat.logMaxFileSize) {
        ++loggingFormat.currentRollover;
    }
    writer.writeLine(path, stripANSI(finishedLine));
}

}  // namespace detail

}  // namespace vorn::logging
