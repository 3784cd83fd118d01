/*
 * The constructor sorts the descriptor by type, and the fields it sets decide how write() sends
 * and what the destructor closes or puts back. write_without_waiting() makes such an object for
 * one text, formats the text with append_log_text() and writes until the output takes no more.
 */
#include "nonblocking_output.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "log_text.hpp"

namespace {

// A failed query gives -1, which equals neither constant the constructor compares with, so the
// socket then does not count as the journal.
int socket_option(int fd, int option) {
    int value = -1;
    socklen_t size = sizeof value;
    return ::getsockopt(fd, SOL_SOCKET, option, &value, &size) == 0 ? value : -1;
}

}  // namespace

nonblocking_output::nonblocking_output(int fd) : fd_(fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return;  // a closed descriptor: the first write fails
    }
    if (S_ISSOCK(status.st_mode)) {
        socket_ = true;
        journal_ =
            socket_option(fd, SO_TYPE) == SOCK_STREAM && socket_option(fd, SO_DOMAIN) == AF_UNIX;
        return;
    }
    if (!S_ISFIFO(status.st_mode) && ::isatty(fd) == 0) {
        return;
    }
    // O_NOCTTY: a terminal opened anew must not become the controlling one.
    own_ = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(),
                  O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (own_ >= 0) {
        return;
    }
    // No /proc, or a FIFO whose reader has gone.
    const int flags = ::fcntl(fd, F_GETFL);
    // The flags are kept only if O_NONBLOCK was newly set here; a descriptor that was non-blocking
    // already is left so by the destructor.
    if (flags >= 0 && (flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) {
        restore_flags_ = flags;
    }
}

nonblocking_output::~nonblocking_output() {
    if (own_ >= 0) {
        ::close(own_);
    } else if (restore_flags_) {
        ::fcntl(fd_, F_SETFL, *restore_flags_);
    }
}

std::optional<std::size_t> nonblocking_output::write(std::string_view data) const {
    for (;;) {
        const ssize_t written =
            socket_ ? ::send(fd_, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                    : ::write(fd(), data.data(), data.size());
        if (written >= 0) {
            return static_cast<std::size_t>(written);
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return 0;
        }
        // EINTR means that no byte was taken yet, so trying again repeats nothing.
        if (errno != EINTR) {
            return std::nullopt;
        }
    }
}

void write_without_waiting(int fd, std::string_view text, vorn::logging::log_level level) {
    const nonblocking_output out(fd);
    std::string line;
    append_log_text(line, text, level, out.journal());
    for (std::string_view rest = line; !rest.empty();) {
        const auto written = out.write(rest);
        // Ending on 0 keeps a full pipe from spinning this loop: if 60 of 100 bytes are taken and
        // then 0, the last 40 are dropped.
        if (!written || *written == 0) {
            return;
        }
        rest.remove_prefix(*written);
    }
}
