/*
 * Detaches the process from the network it started in and sets up the loopback interface it then
 * sees, through ioctl calls on a short-lived socket. A plain network namespace is tried first; a
 * user namespace is added when that is refused. Each step returns an error text or nothing, and
 * the first error that has no fallback ends the sequence, with the steps already taken left in
 * place.
 */
#include "private_network.hpp"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "tavrin_dns/unique_fd.hpp"

namespace {

// Reads errno, so it has to be called before another system call can change it.
std::string failed(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::optional<std::string> write_file(const char* path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.close();
    if (!out) {
        return failed(std::string("writing ") + path);
    }
    return std::nullopt;
}

// Without privileges: become root of a new user namespace that owns the new
// network namespace, mapping our own ids as `unshare -r` does.
std::optional<std::string> enter_user_and_network_namespace() {
    // Both ids are read before unshare: in the new user namespace they show as the overflow id
    // until the maps are written.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        return failed("unshare(CLONE_NEWUSER | CLONE_NEWNET)");
    }
    // The kernel refuses a gid_map from an unprivileged writer until setgroups is denied.
    if (auto error = write_file("/proc/self/setgroups", "deny")) {
        return error;
    }
    // Maps a single id: for uid 1000 the text is "0 1000 1", so 0 inside stands for 1000 outside.
    if (auto error = write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")) {
        return error;
    }
    return write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

ifreq loopback_request() {
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    return request;
}

std::optional<std::string> bring_loopback_up() {
    const unique_fd control(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!control) {
        return failed("socket");
    }
    ifreq request = loopback_request();
    if (::ioctl(control.get(), SIOCGIFFLAGS, &request) != 0) {
        return failed("reading the flags of lo");
    }
    // SIOCSIFFLAGS replaces the whole set of flags, so IFF_UP is added to those just read.
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (::ioctl(control.get(), SIOCSIFFLAGS, &request) != 0) {
        return failed("bringing lo up");
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> enter_private_network() {
    if (::unshare(CLONE_NEWNET) != 0) {
        if (auto error = enter_user_and_network_namespace()) {
            return "no network namespace: " + *error;
        }
    }
    return bring_loopback_up();
}

std::optional<std::string> set_loopback_mtu(int mtu) {
    const unique_fd control(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!control) {
        return failed("socket");
    }
    ifreq request = loopback_request();
    request.ifr_mtu = mtu;
    if (::ioctl(control.get(), SIOCSIFMTU, &request) != 0) {
        return failed("setting the MTU of lo");
    }
    return std::nullopt;
}
