#include "stop_signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "tavrin_dns/system_call.hpp"

namespace {

// Shared with the handler, which may use only lock-free atomics.
std::atomic<int> wake_fd{-1};
std::atomic<int> stopped_by{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int STOP_SIGNALS[] = {SIGTERM, SIGINT};

// Both ends of the pipe that wakes the loop; made once, kept until exit.
struct wake_pipe {
    int read_end = -1;
    int write_end = -1;
};

const wake_pipe& the_pipe() {
    static const wake_pipe made = [] {
        int ends[2];
        if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
            throw_system_error("pipe2");
        }
        return wake_pipe{ends[0], ends[1]};
    }();
    return made;
}

extern "C" void on_stop_signal(int signal) {
    const int saved = errno;
    stopped_by = signal;
    const char byte = 1;
    // A full pipe is as readable as a written one.
    [[maybe_unused]] const ssize_t ignored = ::write(wake_fd, &byte, 1);
    errno = saved;
}

void set_action(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Other calls go on where they were; a wait with a timeout (epoll_wait, a
    // receive under SO_RCVTIMEO) still ends with EINTR, which the loop and
    // the exchange look at.
    action.sa_flags = SA_RESTART;
    for (const int signal : STOP_SIGNALS) {
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace

stop_signals::stop_signals() {
    wake_fd = the_pipe().write_end;
    set_action(on_stop_signal);
}

stop_signals::~stop_signals() {
    set_action(SIG_DFL);
}

int stop_signals::fd() const {
    return the_pipe().read_end;
}

bool stop_signals::stop_requested() {
    return stopped_by != 0;
}

const char* stop_signals::signal_name() {
    return stopped_by == SIGINT ? "SIGINT" : "SIGTERM";
}
