/*
 * Fits the numbers of concurrent queries and TCP connections to the process's descriptor limit.
 * The soft limit is raised first where the hard one allows, then plain arithmetic shares out what
 * is left after the fixed descriptors, and a warning is set if either number had to shrink.
 */
#include "descriptors.hpp"

#include <sys/resource.h>

#include <algorithm>

namespace {

// Stops at 0, where the unsigned difference would wrap to a huge count.
std::size_t less(std::size_t a, std::size_t b) {
    return a > b ? a - b : 0;
}

}  // namespace

open_limits fit_limits(open_limits wanted, std::size_t limit) {
    const std::size_t left = less(limit, FIXED_DESCRIPTORS);
    if (wanted.in_flight + wanted.connections <= left) {
        return wanted;
    }
    // With 100 left and 200 queries and 30 connections wanted, the queries first get 50, the
    // connections 30, and the queries then grow to 70. wanted.in_flight must be at least 1, since
    // std::clamp needs its upper bound no lower than its lower.
    open_limits fitted{std::clamp<std::size_t>(left / 2, 1, wanted.in_flight), 0};
    if (wanted.connections != 0) {
        fitted.connections =
            std::clamp<std::size_t>(less(left, fitted.in_flight), 1, wanted.connections);
    }
    fitted.in_flight = std::clamp<std::size_t>(less(left, fitted.connections), 1, wanted.in_flight);
    return fitted;
}

open_limits fit_to_descriptors(open_limits wanted, std::optional<std::string>& warning) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return wanted;
    }
    const rlim_t needed = FIXED_DESCRIPTORS + wanted.in_flight + wanted.connections;
    if (limit.rlim_cur < needed && limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = std::min(needed, limit.rlim_max);
        // If raising fails, `limit` keeps the old soft value and the numbers are fitted to that.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    const open_limits fitted = fit_limits(wanted, static_cast<std::size_t>(limit.rlim_cur));
    if (fitted.in_flight != wanted.in_flight || fitted.connections != wanted.connections) {
        warning = "The descriptor limit of " + std::to_string(limit.rlim_cur) +
                  " (RLIMIT_NOFILE) fits " + std::to_string(fitted.in_flight) +
                  " queries in flight and " + std::to_string(fitted.connections) +
                  " TCP connections, not " + std::to_string(wanted.in_flight) + " and " +
                  std::to_string(wanted.connections) + ": serving with fewer (raise it with " +
                  "LimitNOFILE= or ulimit -n)";
    }
    return fitted;
}
