#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The project's CMake run as a user runs it, bounded in time.
struct cmake_run {
    // Nothing when it did not end in time.
    std::optional<int> status;
    // Standard output and error.
    std::string output;
};

// cmake with `args`.
cmake_run run_cmake(const std::vector<std::string>& args);

// Configures the source tree into `build` with Ninja, the tests off and
// `settings` (-D options).
cmake_run configure_project(const std::filesystem::path& build,
                            const std::vector<std::string>& settings);

// `text` with each run of white space made one space: CMake wraps the lines
// of its messages.
std::string one_line(const std::string& text);
