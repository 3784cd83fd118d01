/*
 * Runs CMake as a child process with a bounded wait and hands back its exit status and text, which
 * one_line flattens for phrase searches.
 */
#include "cmake_run.hpp"

#include <chrono>

#include "child_process.hpp"

namespace {

constexpr std::chrono::seconds CMAKE_WAIT{120};

}  // namespace

cmake_run run_cmake(const std::vector<std::string>& args) {
    std::vector<std::string> argv{TAVRIN_CMAKE};
    argv.insert(argv.end(), args.begin(), args.end());
    child_process p(argv);
    const std::optional<int> status = p.wait_exit(CMAKE_WAIT);
    // Standard error follows all of standard output, so the text does not show how the two
    // interleaved.
    return {status, p.out() + p.err()};
}

cmake_run configure_project(const std::filesystem::path& build,
                            const std::vector<std::string>& settings) {
    std::vector<std::string> args{"-S",    TAVRIN_SOURCE_DIR,         "-B", build.string(), "-G",
                                  "Ninja", "-DTAVRIN_BUILD_TESTS=OFF"};
    // Settings go last: CMake keeps the later of two -D values for one variable, so a caller can
    // override TAVRIN_BUILD_TESTS.
    args.insert(args.end(), settings.begin(), settings.end());
    return run_cmake(args);
}

std::string one_line(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\t';
        // Leading blanks vanish but a trailing run leaves one space: "\n a \n b\n" gives "a b ".
        if (!blank) {
            out += c;
        } else if (!out.empty() && out.back() != ' ') {
            out += ' ';
        }
    }
    return out;
}
