#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "nonblocking_output.hpp"
#include "vorn/std/logging.hpp"

// The relay's console while it lives: the log's console lines go to `out`
// (standard output) and the relay never waits for its reader. Lines the
// reader does not take at once wait, up to CAPACITY bytes of them; beyond
// that they are dropped and counted, and once lines can wait again a WARN
// line says how many were lost, before the lines that follow. On the
// journal's stream each line carries its priority and no colours.
//
// Lines may be logged from any thread; the owner alone calls the rest. One
// lives at a time.
class log_output {
  public:
    explicit log_output(int out = STDOUT_FILENO, int err = STDERR_FILENO);
    log_output(const log_output&) = delete;
    log_output& operator=(const log_output&) = delete;
    // finish(), then the lines go to standard output through stdio again.
    ~log_output();

    // Writes what waits, as far as the reader takes it now. When the output
    // fails for good (a closed reader, a full disk) it says so on `err`,
    // once, and writes no more lines: finish() counts them.
    void flush();
    // Whether lines wait for the reader; fd() turns writable (EPOLLOUT) when
    // it takes more.
    bool waiting() const;
    int fd() const { return out_.fd(); }
    // The lines dropped so far, for a stalled reader or an output gone.
    std::uint64_t lost() const;
    // Writes what the reader takes now, then says on `err` how many lines
    // could not be written, if any, and forgets them.
    void finish();

    // In bytes, since lines differ in length and memory is what it bounds:
    // some 2800 lines of 94 bytes, the log of 560 queries of one answer,
    // a stall of a minute at ten queries a second and of a tenth of a
    // second at 5600. Lines older than that help nobody.
    static constexpr std::size_t CAPACITY = std::size_t{256} << 10;

  private:
    static void take(std::string_view line, vorn::logging::log_level level);
    void queue(std::string_view line, vorn::logging::log_level level);
    void write_out();
    std::uint64_t unwritten_lines() const;

    nonblocking_output out_;
    int err_;
    mutable std::mutex mutex_;
    // Whole lines; the first may have been written in part.
    std::string waiting_;
    // Lines dropped since the last note of them; once gone, every line not written.
    std::uint64_t lost_ = 0;
    std::uint64_t lost_in_all_ = 0;
    // Where a note still waiting ends in waiting_ (0 when none), and its count.
    std::size_t note_end_ = 0;
    std::uint64_t note_lost_ = 0;
    // The note flush() is logging: the thread that logs it, and its count.
    struct note_call {
        std::thread::id thread;
        std::uint64_t lost;
    };
    std::optional<note_call> noting_;
    bool gone_ = false;
};
