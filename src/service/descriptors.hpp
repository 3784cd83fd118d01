#pragma once

#include <cstddef>
#include <optional>
#include <string>

// What the relay holds open at once beside its fixed descriptors: one
// descriptor a query in flight, one a TCP connection.
struct open_limits {
    std::size_t in_flight;
    std::size_t connections;
};

// The descriptors the relay holds whatever it serves: the standard three,
// the epoll set, the stop pipe, the listeners, the console's own, and room
// for the few that come and go (a log file, the service manager's socket).
inline constexpr std::size_t FIXED_DESCRIPTORS = 16;

// `wanted` as far as `limit` descriptors hold it with the fixed ones: both
// as wanted when they fit, else the queries in flight first up to half of
// what is left, the connections the rest, and the queries what the
// connections leave; never less than one of each.
open_limits fit_limits(open_limits wanted, std::size_t limit);

// Raises this process's soft RLIMIT_NOFILE to what `wanted` needs, as far as
// its hard limit allows, and returns what fits then. `warning` tells, when
// they are lowered, what they are lowered to.
open_limits fit_to_descriptors(open_limits wanted, std::optional<std::string>& warning);
