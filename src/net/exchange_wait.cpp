/*
 * Blocks in poll until the descriptor is ready, the deadline passes or a stop signal cuts in,
 * working out the time left anew on each round.
 */
#include "exchange_wait.hpp"

#include <poll.h>
#include <sys/epoll.h>

#include <cerrno>

#include "stop_signals.hpp"
#include "tavrin_dns/system_call.hpp"

bool wait_ready(int fd, std::uint32_t events, std::chrono::steady_clock::time_point deadline) {
    pollfd wanted{fd, static_cast<short>(((events & EPOLLIN) != 0 ? POLLIN : 0) |
                                         ((events & EPOLLOUT) != 0 ? POLLOUT : 0)),
                  0};
    for (;;) {
        // Rounded up, so that 0.3 ms left still waits 1 ms and does not count as passed.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            return false;
        }
        const int ready = ::poll(&wanted, 1, static_cast<int>(left));
        // poll also reports errors and hang-ups, unasked, so true does not promise that the next
        // read or write succeeds.
        if (ready > 0) {
            return true;
        }
        if (ready < 0) {
            if (errno != EINTR) {
                throw_system_error("poll");
            }
            // The stop handler runs with SA_RESTART, which a wait with a timeout ignores.
            if (stop_signals::stop_requested()) {
                throw upstream_stopped("the relay is stopping");
            }
        }
    }
}
