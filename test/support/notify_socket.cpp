/*
 * Binds a datagram socket to a path in a temporary directory, publishes that path in the process
 * environment and reads what arrives one datagram at a time. Both reading methods poll first, so
 * recv runs once something is queued. The variable belongs to the whole process: a second live
 * object would replace the first one's path.
 */
#include "notify_socket.hpp"

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <array>
#include <cstring>
#include <stdexcept>

#include "tavrin_dns/system_call.hpp"

notify_socket::notify_socket()
    : fd_(checked(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0), "socket")) {
    const std::string path = (dir_.path() / "notify").string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating null has to fit too, so a path exactly as long as sun_path is refused.
    if (path.size() >= sizeof address.sun_path) {
        throw std::length_error("socket path too long: " + path);
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    checked(::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), "bind");
    // Comes last because no destructor runs when a constructor throws: a failed bind leaves the
    // environment as it was.
    checked(::setenv("NOTIFY_SOCKET", path.c_str(), 1), "setenv");
}

notify_socket::~notify_socket() {
    ::unsetenv("NOTIFY_SOCKET");
}

bool notify_socket::wait(std::chrono::milliseconds timeout) const {
    pollfd pfd{fd_.get(), POLLIN, 0};
    return checked(::poll(&pfd, 1, static_cast<int>(timeout.count())), "poll") > 0;
}

std::vector<std::string> notify_socket::received() const {
    std::vector<std::string> messages;
    while (wait(std::chrono::milliseconds{0})) {
        messages.push_back(receive());
    }
    return messages;
}

std::string notify_socket::receive(std::chrono::milliseconds timeout) const {
    if (!wait(timeout)) {
        throw std::runtime_error("no notification within " + std::to_string(timeout.count()) +
                                 " ms");
    }
    // Larger than any notification the manager reads.
    std::array<char, 8192> message{};
    const auto size =
        checked(static_cast<int>(::recv(fd_.get(), message.data(), message.size(), 0)), "recv");
    return std::string(message.data(), static_cast<std::size_t>(size));
}
