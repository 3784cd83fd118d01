#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tavrin_dns/unique_fd.hpp"

// A program run with its standard output and error on pipes. When it goes out
// of scope it is asked to stop (SIGTERM), killed if it does not, and reaped;
// when the test process dies first, the kernel kills it.
class child_process {
  public:
    // Where the program's standard output goes.
    enum class output {
        pipe,           // a pipe the test reads
        unread_pipe,    // a pipe of the system's default size that nobody reads
        stream_socket,  // a Unix stream socket the test reads, as the journal's
    };

    // Runs argv[0] with the arguments that follow; standard input is /dev/null.
    explicit child_process(const std::vector<std::string>& argv, output out = output::pipe);
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;
    ~child_process();

    // Reads the program's output until `done()` holds; false when `timeout`
    // passes first or the program exits without it holding.
    bool read_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Waits for the program to exit and returns its exit status; nothing when
    // it is still running after `timeout` or was ended by a signal.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    // Takes in what the program writes, and its exit, within `timeout` (0 takes what is there).
    void read_for(std::chrono::milliseconds timeout);
    bool exited() const { return wait_status_.has_value(); }
    pid_t pid() const { return pid_; }
    // Sends `signal` to the program while it runs.
    void send_signal(int signal) const;
    // Closes the reading end of its standard output, as a reader that has
    // gone away does; what it writes there from now on fails.
    void close_output() { out_pipe_.reset(); }

    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

  private:
    void drain(unique_fd& pipe, std::string& into);
    void stop();

    pid_t pid_ = -1;
    unique_fd exit_fd_;  // a pidfd: readable once the program has exited
    unique_fd out_pipe_;
    unique_fd unread_out_;  // kept open, so that writes fill it instead of failing
    unique_fd err_pipe_;
    std::string out_;
    std::string err_;
    std::optional<int> wait_status_;
};
