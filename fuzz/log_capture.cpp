/*
 * Swaps the process's stdout descriptor for a memory file, keeping a duplicate of the real one to
 * put back on destruction. Between the two, each take flushes the logger, reads the file from its
 * start and empties it, so the file offset doubles as the length of the text pending. A separate
 * check then judges the framing and bytes of the text taken.
 */
#include "log_capture.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "vorn/std/logging.hpp"

log_capture::log_capture() : saved_stdout(::dup(STDOUT_FILENO)) {
    const int memory = ::memfd_create("log_capture", 0);
    // Text buffered before the switch must leave now, or it would land in the memory file.
    std::fflush(stdout);
    if (saved_stdout < 0 || memory < 0 || ::dup2(memory, STDOUT_FILENO) < 0) {
        throw std::system_error(errno, std::generic_category(), "log_capture");
    }
    ::close(memory);
}

log_capture::~log_capture() {
    // What is left, such as a failed check's report before exit, reaches the real stdout.
    std::fflush(stdout);
    // A failed lseek gives -1, which the clamp turns into an empty string instead of a huge size.
    std::string rest(
        static_cast<std::size_t>(std::max<off_t>(::lseek(STDOUT_FILENO, 0, SEEK_CUR), 0)), '\0');
    const ssize_t got = ::pread(STDOUT_FILENO, rest.data(), rest.size(), 0);
    ::dup2(saved_stdout, STDOUT_FILENO);
    ::close(saved_stdout);
    if (got > 0 && ::write(STDOUT_FILENO, rest.data(), static_cast<std::size_t>(got)) < 0) {
        std::perror("log_capture");
    }
}

std::string log_capture::take() const {
    vorn::logging::flush();
    std::string text(static_cast<std::size_t>(::lseek(STDOUT_FILENO, 0, SEEK_CUR)), '\0');
    // Truncating alone would leave the offset behind, and the next write would start after a gap
    // of zero bytes.
    if (::pread(STDOUT_FILENO, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()) ||
        ::ftruncate(STDOUT_FILENO, 0) != 0 || ::lseek(STDOUT_FILENO, 0, SEEK_SET) != 0) {
        throw std::system_error(errno, std::generic_category(), "log_capture");
    }
    return text;
}

bool lines_are_clean(const std::string& text) {
    bool line_start = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (line_start && c != '<') {
            return false;
        }
        line_start = c == '\n';
        if (line_start && (i == 0 || text[i - 1] != '>')) {
            return false;
        }
        if (!line_start && (c < 0x20 || c > 0x7E)) {
            return false;
        }
    }
    // False when the last line lacks its newline; empty text passes.
    return line_start;
}
