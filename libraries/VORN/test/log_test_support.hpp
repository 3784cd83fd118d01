#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorn/std/logging.hpp"

namespace vorn::test {

// Values of log_level that are none of the eleven levels.
inline constexpr vorn::logging::log_level OUTSIDE_LEVELS[] = {
    static_cast<vorn::logging::log_level>(-1),
    static_cast<vorn::logging::log_level>(vorn::logging::LOG_LEVEL_COUNT),
    static_cast<vorn::logging::log_level>(1000)};

// Names each case of a parameterised test after its `name` field.
struct case_name {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& c) const {
        return c.param.name;
    }
};

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// A fresh directory of its own for one test; its `work` subdirectory is the
// working directory while it lives.
class scratch_dir {
  public:
    scratch_dir() : previous_(std::filesystem::current_path()) {
        std::string name = (std::filesystem::temp_directory_path() / "vorn-test-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        root_ = name;
        std::filesystem::create_directory(work());
        std::filesystem::current_path(work());
    }
    ~scratch_dir() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
        std::filesystem::remove_all(root_, ignored);
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path work() const { return root_ / "work"; }

    // Names in the working directory, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(work())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    std::filesystem::path previous_;
    std::filesystem::path root_;
};

// The log writer keeps its file open and unflushed until the path changes:
// one line logged to a file under `root` puts everything before it on disk.
// The settings, running fields included, are restored afterwards.
inline void flushLogFile(const std::filesystem::path& root) {
    using namespace vorn::logging;
    const log_format kept = loggingFormat;
    log_format parking;
    parking.logToFile = true;
    parking.logToConsole = false;
    parking.logFilePath = root.string();
    parking.logFileName = "parked";
    parking.logOutputFormat = "\n";
    setLogFormat(parking);
    VORN_LOG(INFO, "");
    setLogFormat(kept);
}

// Sends a standard stream's descriptor into an unnamed file until destroyed.
class captured_fd {
  public:
    explicit captured_fd(int fd) : fd_(fd), file_(std::tmpfile()) {
        if (!file_) {
            throw std::runtime_error("tmpfile failed");
        }
        std::fflush(nullptr);
        saved_ = ::dup(fd_);
        ::dup2(::fileno(file_.get()), fd_);
    }
    ~captured_fd() {
        std::fflush(nullptr);
        ::dup2(saved_, fd_);
        ::close(saved_);
    }
    captured_fd(const captured_fd&) = delete;
    captured_fd& operator=(const captured_fd&) = delete;

    // Everything written so far, buffered standard streams included.
    std::string text() const {
        std::fflush(nullptr);
        return written();
    }

    // What has reached the descriptor, leaving every buffer alone.
    std::string written() const {
        std::string out;
        char buffer[4096];
        for (off_t at = 0;;) {
            const auto got = ::pread(::fileno(file_.get()), buffer, sizeof buffer, at);
            if (got <= 0) {
                return out;
            }
            out.append(buffer, static_cast<std::size_t>(got));
            at += got;
        }
    }

  private:
    struct closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    int fd_;
    std::unique_ptr<std::FILE, closer> file_;
    int saved_ = -1;
};

}  // namespace vorn::test
