#pragma once

#include <cstdint>
#include <optional>

#include "tavrin_dns/unique_fd.hpp"

// The listening sockets a service manager bound for the relay (socket
// activation: LISTEN_FDS and LISTEN_PID, read through sd_listen_fds), so that
// a unit binds a port below 1024 and the relay needs no privilege. Either
// family, any address; the port is the built one.
struct passed_sockets {
    unique_fd udp;
    unique_fd tcp;  // empty unless the relay serves TCP
};

// The sockets passed to this process, each made close-on-exec, and the
// variables that passed them unset; nothing when none were passed, and the
// relay binds its own. Throws std::runtime_error, naming the descriptor,
// when they are not what the relay serves: one UDP socket and, with `tcp`,
// one listening TCP socket, both on `port`.
std::optional<passed_sockets> take_passed_sockets(std::uint16_t port, bool tcp);
