#pragma once

#include "bytes.hpp"
#include "udp_socket.hpp"

// Puts an IPv6 packet that carries `payload` as a UDP datagram from `from`
// to `to` (both IPv6) on the loopback interface, through a packet socket and
// with headers written here: any source at all, as a host on a link could
// send it, such as an IPv4-mapped one that no socket sends over IPv6. Needs
// CAP_NET_RAW, which a network namespace of the test's own gives; throws
// when the system refuses.
void inject_udp6(const endpoint& from, const endpoint& to, const bytes& payload);
