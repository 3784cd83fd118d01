/*
 * Turns a point in time into the relative timeout a socket option takes.
 */
#include "socket_deadline.hpp"

#include <sys/socket.h>
#include <sys/time.h>

#include "tavrin_dns/system_call.hpp"

bool give_up_at(int fd, int option, std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    // A timeval of zero means no timeout at all, so a passed deadline must not reach setsockopt.
    if (left.count() <= 0) {
        return false;
    }
    const timeval wait{static_cast<time_t>(left.count() / 1000000),
                       static_cast<suseconds_t>(left.count() % 1000000)};
    checked(::setsockopt(fd, SOL_SOCKET, option, &wait, sizeof wait), "setsockopt");
    return true;
}
