#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "vorn/std/logging.hpp"

// An output descriptor (standard output or error) written without ever
// waiting for its reader. A socket is sent to with MSG_DONTWAIT. A pipe, FIFO
// or terminal gets an open file description of its own, opened non-blocking,
// so the one it shares with the shell stays as it was; where that cannot be
// opened, O_NONBLOCK is set on the shared one while this object lives. Any
// other file (a regular file, /dev/null) never makes a writer wait for a
// reader and is written directly.
class nonblocking_output {
  public:
    explicit nonblocking_output(int fd);
    nonblocking_output(const nonblocking_output&) = delete;
    nonblocking_output& operator=(const nonblocking_output&) = delete;
    ~nonblocking_output();

    // Writes what the reader takes of `data` now and returns how many bytes
    // that was (0 when it takes nothing now); nothing when the output has
    // failed for good (a closed reader, a full disk, a closed descriptor).
    std::optional<std::size_t> write(std::string_view data) const;
    // The descriptor written to: POLLOUT on it says that the reader takes more.
    int fd() const { return own_ >= 0 ? own_ : fd_; }
    // Whether it is a Unix stream socket, as the journal gives a service.
    bool journal() const { return journal_; }

  private:
    int fd_;
    bool socket_ = false;
    bool journal_ = false;
    int own_ = -1;
    std::optional<int> restore_flags_;
};

// Writes to `fd` what its reader takes now of `text`, log lines at `level`,
// and drops the rest; for the journal with priorities and without escape
// sequences. For the few lines that go past the log.
void write_without_waiting(int fd, std::string_view text, vorn::logging::log_level level);
