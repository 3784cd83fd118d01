#pragma once

#include <optional>
#include <string>

// Moves the calling process into a network namespace of its own and brings
// its loopback interface up, so that a test owns the fixed ports on loopback
// and no datagram can leave the machine. Call it while the process has one
// thread. Returns why the system refused, or nothing on success.
std::optional<std::string> enter_private_network();

// Sets the loopback interface's MTU in this namespace, for connections opened
// from now on: a smaller one gives them smaller socket buffers. Returns why
// the system refused, or nothing on success.
std::optional<std::string> set_loopback_mtu(int mtu);
