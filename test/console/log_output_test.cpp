// The relay's console: a stalled reader never makes it wait, and the journal
// gets each line's priority.
#include "log_output.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tavrin_dns/system_call.hpp"
#include "tavrin_dns/unique_fd.hpp"
#include "vorn/std/logging.hpp"

namespace {

using namespace vorn::logging;

const std::string GONE =
    "Standard output is gone: no more log lines are written; serving goes on\n";

struct ends {
    unique_fd read;
    unique_fd write;
};

// A pipe whose reading end does not block, as a test reads it.
ends make_pipe() {
    std::array<int, 2> fds{};
    checked(::pipe2(fds.data(), O_CLOEXEC), "pipe2");
    checked(::fcntl(fds[0], F_SETFL, O_NONBLOCK), "fcntl");
    return {unique_fd(fds[0]), unique_fd(fds[1])};
}

ends make_socket_pair(int type) {
    std::array<int, 2> fds{};
    checked(::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds.data()), "socketpair");
    checked(::fcntl(fds[0], F_SETFL, O_NONBLOCK), "fcntl");
    return {unique_fd(fds[0]), unique_fd(fds[1])};
}

// A file in memory, and a description of its own that reads it from the start.
ends make_file() {
    unique_fd file(checked(::memfd_create("log", MFD_CLOEXEC), "memfd_create"));
    const std::string path = "/proc/self/fd/" + std::to_string(file.get());
    return {unique_fd(checked(::open(path.c_str(), O_RDONLY | O_CLOEXEC), "open")),
            std::move(file)};
}

// What waits to be read on `fd`, without blocking.
std::string drain(int fd) {
    std::string text;
    std::array<char, 65536> chunk{};
    for (ssize_t n; (n = ::read(fd, chunk.data(), chunk.size())) > 0;) {
        text.append(chunk.data(), static_cast<std::size_t>(n));
    }
    return text;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool nonblocking(int fd) {
    return (::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0;
}

// Plain lines that the tests can count; SIGPIPE ignored, as the relay has it.
class console_test : public testing::Test {
  protected:
    void SetUp() override {
        saved_ = loggingFormat;
        setLogOutputFormat("[${{LOG_LEVEL}}] ${{STR}}\n");
        previous_sigpipe_ = std::signal(SIGPIPE, SIG_IGN);
    }
    void TearDown() override {
        std::signal(SIGPIPE, previous_sigpipe_);
        setLogFormat(saved_);
    }

  private:
    log_format saved_;
    void (*previous_sigpipe_)(int) = SIG_DFL;
};

// Lines of about 100 bytes, numbered from 0: far more than a pipe and the
// buffer hold.
constexpr int FILL = 20000;

std::string numbered(int i) {
    return "line " + std::to_string(i) + " " + std::string(80, '.');
}

// Logs the FILL lines and flushes after every 100, as the loop does between
// datagrams; calls `read` after every `read_every` lines (0: never).
void fill(log_output& out, int read_every, const std::function<void()>& read) {
    for (int i = 0; i < FILL; ++i) {
        VORN_LOG(INFO, "%s", numbered(i).c_str());
        if (i % 100 == 99) {
            out.flush();
        }
        if (read_every != 0 && i % read_every == read_every - 1) {
            read();
        }
    }
}

// What a reader learns of the FILL lines: those it got whole, the notes and
// the lost lines they count, and the lines `err` reports.
struct account {
    int lines = 0;
    int notes = 0;
    long long noted = 0;
    long long reported = 0;
};

account read_account(const std::string& out, const std::string& err) {
    account a;
    for (const std::string& line : split_lines(out)) {
        long long count = 0;
        if (std::sscanf(line.c_str(),
                        "[WARN] Standard output was blocked: %lld log lines were lost",
                        &count) == 1) {
            ++a.notes;
            a.noted += count;
        } else {
            EXPECT_EQ(line, "[INFO] " + numbered(a.lines + static_cast<int>(a.noted)))
                << "whole lines in order, each note right after the lines it counts";
            ++a.lines;
        }
    }
    if (!err.empty()) {
        EXPECT_EQ(std::sscanf(err.c_str(), "%lld log lines could not be written", &a.reported), 1)
            << err;
        EXPECT_EQ(err, std::to_string(a.reported) +
                           " log lines could not be written to standard output\n");
    }
    return a;
}

TEST_F(console_test, slow_or_stalled_reader_never_holds_the_writer_and_learns_what_was_lost) {
    const struct {
        const char* name;
        int read_every;
    } cases[] = {{"stalled until every line is logged", 0}, {"slower than the writer", 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ends out = make_pipe();
        const ends err = make_pipe();
        const auto pipe_size =
            static_cast<std::size_t>(checked(::fcntl(out.write.get(), F_GETPIPE_SZ), "fcntl"));
        std::string got;
        const auto read = [&] { got += drain(out.read.get()); };
        {
            log_output console(out.write.get(), err.write.get());
            fill(console, c.read_every, read);
            EXPECT_TRUE(console.waiting());
            EXPECT_FALSE(nonblocking(out.write.get())) << "the shared description stays blocking";

            for (int round = 0; round < 1000 && console.waiting(); ++round) {
                read();
                console.flush();
            }
            read();
            EXPECT_FALSE(console.waiting());
            VORN_LOG(INFO, "after");
            console.flush();
            read();
        }
        const std::string last = "[INFO] after\n";
        ASSERT_EQ(got.substr(got.size() - std::min(got.size(), last.size())), last);
        const account a =
            read_account(got.substr(0, got.size() - last.size()), drain(err.read.get()));
        EXPECT_EQ(a.lines + a.noted, FILL);
        EXPECT_EQ(a.reported, 0);
        if (c.read_every == 0) {
            EXPECT_EQ(a.notes, 1);
            EXPECT_LE(got.find("[WARN]"), pipe_size + log_output::CAPACITY + 100)
                << "the backlog is bounded";
        } else {
            EXPECT_GT(a.notes, 1);
        }
    }

    // Destroyed, it leaves the lines to standard output again.
    testing::internal::CaptureStdout();
    VORN_LOG(INFO, "to stdout");
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[INFO] to stdout\n");
}

TEST_F(console_test, finish_reports_every_line_it_could_not_write) {
    // Drained once: the note of the lost lines then waits behind the backlog.
    // Closed after that: the backlog and every line after it are never written.
    enum class reader { never_read, drained_once, closed_after_a_drain };
    for (const reader how :
         {reader::never_read, reader::drained_once, reader::closed_after_a_drain}) {
        SCOPED_TRACE(static_cast<int>(how));
        ends out = make_pipe();
        const ends err = make_pipe();
        std::string got;
        {
            log_output console(out.write.get(), err.write.get());
            fill(console, 0, [] {});
            if (how != reader::never_read) {
                got += drain(out.read.get());
            }
            if (how == reader::closed_after_a_drain) {
                out.read.reset();
                VORN_LOG(INFO, "%s", numbered(FILL).c_str());
            }
            console.flush();
            console.finish();
            EXPECT_FALSE(console.waiting());
        }
        if (out.read) {
            got += drain(out.read.get());
        }
        std::string reported = drain(err.read.get());
        if (how == reader::closed_after_a_drain) {
            ASSERT_EQ(reported.substr(0, GONE.size()), GONE);
            reported.erase(0, GONE.size());
        }
        // A line cut at the end of the pipe is one that could not be written.
        const account a = read_account(got.substr(0, got.rfind('\n') + 1), reported);
        EXPECT_GT(a.reported, 0);
        EXPECT_EQ(a.lines + a.noted + a.reported, FILL + (how == reader::closed_after_a_drain));
    }
}

TEST_F(console_test,
       journal_stream_gets_priorities_and_no_escapes_other_outputs_the_lines_as_they_are) {
    setLogOutputFormat("${{LF}}[${{LOG_LEVEL}}]${{RC}} ${{STR}}\n");
    const auto log_every_level = [] {
        VORN_LOG(TRACE0, "t0");
        VORN_LOG(TRACE, "t");
        VORN_LOG(DEBUG, "d");
        VORN_LOG(INFO, "two\nlines");
        VORN_LOG(WARN, "w");
        VORN_LOG(ERROR, "e");
        VORN_LOG(FATAL, "f");
        VORN_LOG(NONE, "plain");
    };
    const std::string as_they_are =
        "\x1b[22;97m[TRACE0]\x1b[0m t0\n\x1b[97m[TRACE]\x1b[0m t\n\x1b[36m[DEBUG]\x1b[0m d\n"
        "\x1b[92m[INFO]\x1b[0m two\nlines\n\x1b[93m[WARN]\x1b[0m w\n\x1b[91m[ERROR]\x1b[0m e\n"
        "\x1b[97;41m[FATAL]\x1b[0m f\nplain\n";
    const std::string for_journal =
        "<7>[TRACE0] t0\n<7>[TRACE] t\n<7>[DEBUG] d\n<6>[INFO] two\n<6>lines\n<4>[WARN] w\n"
        "<3>[ERROR] e\n<3>[FATAL] f\n<6>plain\n";
    const struct {
        const char* name;
        std::function<ends()> make;
        const std::string& expected;
    } cases[] = {
        {"unix stream socket", [] { return make_socket_pair(SOCK_STREAM); }, for_journal},
        {"unix datagram socket", [] { return make_socket_pair(SOCK_DGRAM); }, as_they_are},
        {"pipe", make_pipe, as_they_are},
        {"regular file", make_file, as_they_are},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ends out = c.make();
        const ends err = make_pipe();
        {
            log_output console(out.write.get(), err.write.get());
            log_every_level();
            console.flush();
        }
        EXPECT_EQ(drain(out.read.get()), c.expected);
        EXPECT_EQ(drain(err.read.get()), "");
    }
}

// A closed reader, or a full disk as /dev/full stands for one: said once, and
// every line from then on counted at the stop.
TEST_F(console_test, failed_output_is_reported_once_and_its_unwritten_lines_at_the_stop) {
    const auto dev_full = [] {
        return ends{unique_fd(),
                    unique_fd(checked(::open("/dev/full", O_WRONLY | O_CLOEXEC), "open"))};
    };
    const struct {
        const char* name;
        std::function<ends()> make;
        bool closed_before;
    } cases[] = {
        {"pipe closed before", make_pipe, true},
        {"pipe closed after", make_pipe, false},
        {"stream socket closed after", [] { return make_socket_pair(SOCK_STREAM); }, false},
        {"/dev/full", dev_full, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ends out = c.make();
        const ends err = make_pipe();
        if (c.closed_before) {
            out.read.reset();
        }
        {
            log_output console(out.write.get(), err.write.get());
            out.read.reset();
            for (int i = 0; i < 3; ++i) {
                VORN_LOG(INFO, "line %d", i);
                console.flush();
                EXPECT_FALSE(console.waiting());
            }
            console.finish();
        }
        EXPECT_EQ(drain(err.read.get()),
                  GONE + "3 log lines could not be written to standard output\n");
        EXPECT_FALSE(nonblocking(out.write.get())) << "its flags as they were";
    }
}

}  // namespace
