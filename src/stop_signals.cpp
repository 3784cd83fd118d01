#include "stop_signals.hpp"

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace {

// Shared with the handler, which may use only lock-free atomics.
std::atomic<int> listening{-1};
std::atomic<bool> stopping{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

constexpr int STOP_SIGNALS[] = {SIGTERM, SIGINT};

extern "C" void on_stop_signal(int) {
    const int saved = errno;
    stopping = true;
    ::shutdown(listening, SHUT_RD);
    errno = saved;
}

void set_action(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Interrupted writes of the log go on where they were.
    action.sa_flags = SA_RESTART;
    for (const int signal : STOP_SIGNALS) {
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace

stop_signals::stop_signals(int listening_fd) {
    listening = listening_fd;
    set_action(on_stop_signal);
}

stop_signals::~stop_signals() {
    set_action(SIG_DFL);
    listening = -1;
}

bool stop_signals::stop_requested() {
    return stopping;
}
