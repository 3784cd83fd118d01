#pragma once

#include <chrono>
#include <cstdint>

class child_process;

// Waits until a UDP socket is bound to local `port` in this network
// namespace, as /proc/net/udp and /proc/net/udp6 list them, reading the
// output of `program` meanwhile. Throws when `program` exits or `timeout`
// passes first.
void wait_until_bound(std::uint16_t port, child_process& program,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds{5000});
