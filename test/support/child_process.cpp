/*
 * Runs a program through fork and execv, gathers what it writes and tracks its exit. The
 * constructor sets up the streams and a pidfd; read_for polls them, and read_until repeats that
 * until a condition, the deadline or the exit ends the wait. wait_exit and stop are built on
 * read_until, so output is still taken in while they wait. wait_status_ is set once the child is
 * reaped; after that its pid may be reused, so signals are sent only while it is empty.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "tavrin_dns/system_call.hpp"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Room for the whole log of a test, so the program never blocks on a full
// pipe while the test waits on a socket.
constexpr int PIPE_CAPACITY = 1 << 20;
constexpr milliseconds STOP_WAIT{5000};

struct pipe_ends {
    unique_fd read;
    unique_fd write;
};

pipe_ends make_pipe(bool enlarged = true) {
    std::array<int, 2> fds{};
    checked(::pipe2(fds.data(), O_CLOEXEC | O_NONBLOCK), "pipe2");
    pipe_ends ends{unique_fd(fds[0]), unique_fd(fds[1])};
    // The child's end blocks as a terminal would.
    checked(::fcntl(ends.write.get(), F_SETFL, 0), "fcntl");
    if (enlarged) {
        // Best effort: a smaller pipe still works for a short log.
        ::fcntl(ends.read.get(), F_SETPIPE_SZ, PIPE_CAPACITY);
    }
    return ends;
}

// The test's end does not block; the child's does.
pipe_ends make_stream_socket() {
    std::array<int, 2> fds{};
    checked(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds.data()), "socketpair");
    pipe_ends ends{unique_fd(fds[0]), unique_fd(fds[1])};
    checked(::fcntl(ends.read.get(), F_SETFL, O_NONBLOCK), "fcntl");
    return ends;
}

// In the forked child, so only async-signal-safe calls: the program dies
// with the test process, even one killed outright, and inherits nothing but
// its three standard streams.
[[noreturn]] void become(char* const* args, pid_t parent, int in, int out, int err) {
    // If the parent died before prctl took effect, no death signal would ever come; the getppid
    // test catches that. The descriptors above 2 are closed last because the dup2 calls still need
    // their sources.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent ||
        ::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
        ::dup2(err, STDERR_FILENO) < 0 ||
        ::syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, 0) != 0) {
        ::_exit(127);
    }
    ::execv(args[0], args);
    constexpr char message[] = "exec failed\n";
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, message, sizeof message - 1);
    ::_exit(127);
}

}  // namespace

child_process::child_process(const std::vector<std::string>& argv, output kind) {
    pipe_ends out =
        kind == output::stream_socket ? make_stream_socket() : make_pipe(kind == output::pipe);
    pipe_ends err = make_pipe();
    const unique_fd null(checked(::open("/dev/null", O_RDONLY | O_CLOEXEC), "open /dev/null"));
    // Built before the fork, because allocating memory in the child is not async-signal-safe.
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    const pid_t parent = ::getpid();
    pid_ = checked(::fork(), "fork");
    if (pid_ == 0) {
        become(args.data(), parent, null.get(), out.write.get(), err.write.get());
    }
    // This works even if the child has already exited, since its pid stays taken until waitpid
    // reaps it.
    exit_fd_ = unique_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    if (!exit_fd_) {
        // Saved first, as kill and waitpid may overwrite errno.
        const int error = errno;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        throw std::system_error(error, std::generic_category(), "pidfd_open");
    }
    (kind == output::unread_pipe ? unread_out_ : out_pipe_) = std::move(out.read);
    // The write ends close as `out` and `err` leave scope; held open here, they would keep drain
    // from ever seeing the end of the output.
    err_pipe_ = std::move(err.read);
}

child_process::~child_process() {
    stop();
}

void child_process::stop() {
    if (exited()) {
        return;
    }
    ::kill(pid_, SIGTERM);
    if (!read_until([this] { return exited(); }, STOP_WAIT)) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        wait_status_ = status;
    }
}

void child_process::send_signal(int signal) const {
    if (!exited()) {
        checked(::kill(pid_, signal), "kill");
    }
}

// Reads until nothing is left, which needs a descriptor that does not block. EAGAIN is the usual
// way out; after EINTR the rest waits for the next call.
void child_process::drain(unique_fd& pipe, std::string& into) {
    std::array<char, 65536> chunk{};
    for (;;) {
        const ssize_t n = ::read(pipe.get(), chunk.data(), chunk.size());
        if (n > 0) {
            into.append(chunk.data(), static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) {
            pipe.reset();  // every writer has closed it
        } else if (errno != EAGAIN && errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "read");
        }
        return;
    }
}

void child_process::read_for(milliseconds timeout) {
    // poll ignores negative descriptors. The pidfd of a reaped child would stay readable and end
    // every later wait at once, so it is replaced by -1.
    std::array<pollfd, 3> fds{{{out_pipe_.get(), POLLIN, 0},
                               {err_pipe_.get(), POLLIN, 0},
                               {exited() ? -1 : exit_fd_.get(), POLLIN, 0}}};
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
    if (ready < 0 && errno != EINTR) {
        throw std::system_error(errno, std::generic_category(), "poll");
    }
    if (out_pipe_) {
        drain(out_pipe_, out_);
    }
    if (err_pipe_) {
        drain(err_pipe_, err_);
    }
    if (fds[2].revents != 0) {
        int status = 0;
        checked(::waitpid(pid_, &status, 0), "waitpid");
        wait_status_ = status;
        // What it wrote before exiting is in the pipes by now.
        if (out_pipe_) {
            drain(out_pipe_, out_);
        }
        if (err_pipe_) {
            drain(err_pipe_, err_);
        }
    }
}

// The condition is tested before the exit and the time, so one that already holds succeeds even
// with a zero timeout, and output drained at the exit still counts.
bool child_process::read_until(const std::function<bool()>& done, milliseconds timeout) {
    const auto deadline = steady_clock::now() + timeout;
    while (!done()) {
        // Rounded up, so that a remaining 0.3 ms waits 1 ms instead of counting as expired.
        const auto left = std::chrono::ceil<milliseconds>(deadline - steady_clock::now());
        if (exited() || left.count() <= 0) {
            return false;
        }
        read_for(left);
    }
    return true;
}

std::optional<int> child_process::wait_exit(milliseconds timeout) {
    // The status is looked at only when the wait succeeded; before that the optional is empty.
    if (!read_until([this] { return exited(); }, timeout) || !WIFEXITED(*wait_status_)) {
        return std::nullopt;
    }
    return WEXITSTATUS(*wait_status_);
}
