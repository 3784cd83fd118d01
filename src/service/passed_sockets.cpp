/*
 * Takes over the descriptors the service manager opened and sorts them into a UDP and a TCP slot.
 * Each gets an owner first and is then matched against the port; last comes the check for a
 * missing kind. An exception on the way closes what was taken.
 */
#include "passed_sockets.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <systemd/sd-daemon.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// The one socket of its kind; a second is refused.
void keep(unique_fd& slot, unique_fd& fd, const char* kind) {
    // On refusal `fd` still belongs to the caller's list, which closes it as the exception
    // unwinds.
    if (slot) {
        throw std::runtime_error("The service manager passed a second " + std::string(kind) +
                                 " socket (descriptor " + std::to_string(fd.get()) + ")");
    }
    slot = std::move(fd);
}

}  // namespace

std::optional<passed_sockets> take_passed_sockets(std::uint16_t port, bool tcp) {
    const int count = sd_listen_fds(1);
    if (count < 0) {
        throw std::runtime_error(
            std::string("The sockets the service manager passed cannot be read: ") +
            std::strerror(-count));
    }
    if (count == 0) {
        return std::nullopt;
    }
    // All owned first, so that a refusal closes every one.
    std::vector<unique_fd> passed;
    for (int fd = SD_LISTEN_FDS_START; fd < SD_LISTEN_FDS_START + count; ++fd) {
        passed.emplace_back(fd);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    passed_sockets taken;
    for (unique_fd& fd : passed) {
        // The -1 leaves the listening state unchecked, as a datagram socket has none, while the 1
        // for TCP demands it. A negative result, an error, counts as no match.
        if (sd_is_socket_inet(fd.get(), AF_UNSPEC, SOCK_DGRAM, -1, port) > 0) {
            keep(taken.udp, fd, "UDP");
        } else if (tcp && sd_is_socket_inet(fd.get(), AF_UNSPEC, SOCK_STREAM, 1, port) > 0) {
            keep(taken.tcp, fd, "TCP");
        } else {
            throw std::runtime_error("The service manager passed descriptor " +
                                     std::to_string(fd.get()) + ", which is no " +
                                     (tcp ? "UDP socket or listening TCP socket" : "UDP socket") +
                                     " on port " + std::to_string(port));
        }
    }
    // At least one socket was kept by now, so just one kind can be missing: with `tcp` and UDP
    // alone passed, the message names the listening TCP socket.
    if (!taken.udp || (tcp && !taken.tcp)) {
        throw std::runtime_error(std::string("The service manager passed no ") +
                                 (taken.udp ? "listening TCP" : "UDP") + " socket on port " +
                                 std::to_string(port));
    }
    return taken;
}
