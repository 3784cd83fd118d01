#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace vorn::test {

namespace detail {

inline std::string failed(const std::string& what) {
    return what + ": " + std::strerror(errno) + "\n";
}

inline bool writeWhole(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0) {
        return false;
    }
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && written;
}

}  // namespace detail

// For a single-threaded process, a forked child for instance: becomes root of
// new user and mount namespaces, as `unshare -rm` does, mounts a 64 KiB tmpfs
// at `dir` and fills it to the last byte. Returns what failed, or "".
inline std::string mountFullTmpfs(const std::filesystem::path& dir) {
    const std::string uid = std::to_string(::geteuid());
    const std::string gid = std::to_string(::getegid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return detail::failed("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
    }
    // The kernel takes a gid_map from an unprivileged writer only once
    // setgroups is denied.
    if (!detail::writeWhole("/proc/self/setgroups", "deny") ||
        !detail::writeWhole("/proc/self/uid_map", "0 " + uid + " 1") ||
        !detail::writeWhole("/proc/self/gid_map", "0 " + gid + " 1")) {
        return detail::failed("mapping the user and group ids");
    }
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0) {
        return detail::failed("mount -t tmpfs -o size=64k " + dir.string());
    }
    const int fd = ::open((dir / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
    if (fd < 0) {
        return detail::failed("creating the filler");
    }
    const char block[4096] = {};
    while (::write(fd, block, sizeof block) > 0) {
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full ? "" : detail::failed("filling the tmpfs");
}

}  // namespace vorn::test
