/*
 * Queues console log lines in memory and writes them out without waiting for the reader. The
 * logger calls take(), which passes the line to queue() on the installed object; flush() and
 * finish() drain the queue through write_out(). mutex_ guards the queue and its counters and is
 * taken after vorn's lock, so nothing here may log while holding it. Dropped lines are reported by
 * a note that flush() logs and queue() recognises by its thread.
 */
#include "log_output.hpp"

#include <algorithm>
#include <stdexcept>

#include "log_text.hpp"

namespace {

using vorn::logging::log_level;

// take() has no object of its own and reaches the living one through this pointer.
log_output* installed = nullptr;

}  // namespace

log_output::log_output(int out, int err) : out_(out), err_(err) {
    if (installed != nullptr) {
        throw std::logic_error("a log output is installed already");
    }
    // Set before the writer is registered, since take() uses it unchecked; the destructor undoes
    // the two in the opposite order.
    installed = this;
    vorn::logging::setConsoleWriter(take);
}

log_output::~log_output() {
    finish();
    vorn::logging::setConsoleWriter(nullptr);
    installed = nullptr;
}

// Under vorn's lock, so it calls nothing of vorn's.
void log_output::take(std::string_view line, log_level level) {
    installed->queue(line, level);
}

void log_output::queue(std::string_view line, log_level level) {
    const std::lock_guard lock(mutex_);
    // Gone, a line is lost as one dropped for room is, and counted for the stop.
    if (gone_) {
        ++lost_;
        ++lost_in_all_;
        return;
    }
    if (noting_ && noting_->thread == std::this_thread::get_id()) {
        // Subtracts rather than zeroes: if 5 were lost when the note was begun and 2 more since,
        // those 2 stay for the next note.
        lost_ -= noting_->lost;
        append_log_text(waiting_, line, level, out_.journal());
        note_end_ = waiting_.size();
        note_lost_ = noting_->lost;
        noting_.reset();
        return;
    }
    // Once one is lost, every line is until the note of them goes first.
    if (lost_ != 0 || waiting_.size() >= CAPACITY) {
        ++lost_;
        ++lost_in_all_;
        return;
    }
    append_log_text(waiting_, line, level, out_.journal());
}

void log_output::flush() {
    std::uint64_t lost = 0;
    {
        const std::lock_guard lock(mutex_);
        write_out();
        // A second note must wait until the first is written, as note_end_ and note_lost_ describe
        // only one.
        if (gone_ || lost_ == 0 || note_end_ != 0 || waiting_.size() >= CAPACITY) {
            return;
        }
        lost = lost_;
        noting_ = note_call{std::this_thread::get_id(), lost};
    }
    // Outside the lock: the line comes back through take(), under vorn's
    // lock, which comes first.
    VORN_LOG(WARN, "Standard output was blocked: %llu log lines were lost",
             static_cast<unsigned long long>(lost));
    const std::lock_guard lock(mutex_);
    noting_.reset();
    write_out();
}

std::uint64_t log_output::lost() const {
    const std::lock_guard lock(mutex_);
    return lost_in_all_;
}

bool log_output::waiting() const {
    const std::lock_guard lock(mutex_);
    return !waiting_.empty();
}

void log_output::finish() {
    const std::lock_guard lock(mutex_);
    write_out();
    const std::uint64_t unwritten = unwritten_lines();
    waiting_.clear();
    lost_ = 0;
    note_end_ = 0;
    if (unwritten != 0) {
        write_without_waiting(
            err_,
            std::to_string(unwritten) + " log lines could not be written to standard output\n",
            vorn::logging::WARN);
    }
}

void log_output::write_out() {
    while (!waiting_.empty()) {
        const auto written = out_.write(waiting_);
        if (!written) {
            gone_ = true;
            lost_in_all_ += static_cast<std::uint64_t>(
                std::count(waiting_.begin(), waiting_.end(), '\n'));
            // Has to come before the clearing below, as it counts from waiting_ and note_end_.
            lost_ = unwritten_lines();
            waiting_.clear();
            waiting_.shrink_to_fit();
            note_end_ = 0;
            write_without_waiting(
                err_, "Standard output is gone: no more log lines are written; serving goes on\n",
                vorn::logging::WARN);
            return;
        }
        if (*written == 0) {
            return;
        }
        waiting_.erase(0, *written);
        // A note that ended at 300 ends at 200 once 100 bytes are written, and at 0 when it is
        // out.
        note_end_ = note_end_ > *written ? note_end_ - *written : 0;
    }
}

// A waiting note stands for the lines it counts.
std::uint64_t log_output::unwritten_lines() const {
    const auto lines =
        static_cast<std::uint64_t>(std::count(waiting_.begin(), waiting_.end(), '\n'));
    // With 10 lines waiting, one of them a note for 5, and 2 lost since, this gives 10 + 2 + 4 =
    // 16: the note's own line is no lost log line.
    return lines + lost_ + (note_end_ != 0 ? note_lost_ - 1 : 0);
}
