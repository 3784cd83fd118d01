// The sockets a service manager passes (LISTEN_FDS, LISTEN_PID): the relay
// takes one UDP socket and, serving TCP, one listening TCP socket on its
// port, of either family, and refuses anything else.
#include "passed_sockets.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "relay_fixture.hpp"
#include "tavrin_dns/unique_fd.hpp"

namespace {

constexpr std::uint16_t PORT = 5555;
constexpr int FIRST = 3;  // SD_LISTEN_FDS_START

// The last three are sockets the relay must refuse: TCP bound but not listening, UDP on the port
// after PORT, and a socket that is not an IP one.
enum class kind { udp_v4, udp_v6, tcp_v4, tcp_v6, tcp_unlistened, udp_other_port, unix_datagram };

unique_fd make(kind k) {
    if (k == kind::unix_datagram) {
        // Neither bound nor checked. Should socket() fail, duplicating the -1 in pass() fails too
        // and is reported there.
        return unique_fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    }
    const bool v6 = k == kind::udp_v6 || k == kind::tcp_v6;
    const bool stream = k == kind::tcp_v4 || k == kind::tcp_v6 || k == kind::tcp_unlistened;
    // Loopback of either family. udp_other_port gets 5556, one above the port the tests ask for.
    const endpoint local(v6 ? "::1" : "127.0.0.1", k == kind::udp_other_port ? PORT + 1 : PORT);
    unique_fd fd(::socket(local.family(), (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0));
    // tcp_unlistened gets a bound stream socket but no listen(), which is all that sets it apart
    // from tcp_v4.
    if (!fd || ::bind(fd.get(), local.data(), local.size()) != 0 ||
        ((k == kind::tcp_v4 || k == kind::tcp_v6) && ::listen(fd.get(), 1) != 0)) {
        throw std::runtime_error("cannot make a socket on " + local.text() + ": " +
                                 std::strerror(errno));
    }
    return fd;
}

bool is_open(int fd) {
    // F_GETFD changes nothing and fails on a descriptor that is not open, which makes it a plain
    // test for one.
    return ::fcntl(fd, F_GETFD) >= 0;
}

// Puts the sockets of `kinds` at descriptors 3 and up, as a service manager
// does, and names them in LISTEN_FDS for the process `pid`.
void pass(const std::vector<kind>& kinds, pid_t pid) {
    // The descriptors placed here belong to no unique_fd. Whoever takes or refuses them must close
    // them, or the next call finds its place taken.
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const int at = FIRST + static_cast<int>(i);
        // dup2 would close whatever is open at `at` without a word, so an occupied place is an
        // error and not overwritten.
        if (is_open(at)) {
            throw std::runtime_error("descriptor " + std::to_string(at) + " is taken already");
        }
        // Made above the descriptors passed, so that it takes none of them.
        const unique_fd made(::fcntl(make(kinds[i]).get(), F_DUPFD_CLOEXEC, 64));
        // The copy dup2 makes has FD_CLOEXEC clear, as a socket inherited through exec has. A test
        // that later finds the flag set thus knows take_passed_sockets set it. `made` closes at
        // the end of the round and leaves the socket open at `at` alone.
        if (!made || ::dup2(made.get(), at) != at) {
            throw std::runtime_error("dup2: " + std::string(std::strerror(errno)));
        }
    }
    ::setenv("LISTEN_PID", std::to_string(pid).c_str(), 1);
    ::setenv("LISTEN_FDS", std::to_string(kinds.size()).c_str(), 1);
}

// Descriptors 3 and up, where sockets are passed, kept free while it lives:
// what the test runner left there is moved away, and put back after.
class free_slots {
  public:
    free_slots() {
        for (int fd = FIRST; fd < FIRST + SLOTS; ++fd) {
            if (is_open(fd)) {
                // The flags are read and the copy made before the close. Copies start at 64, so
                // none lands in a place being cleared.
                moved_.push_back(
                    {fd, ::fcntl(fd, F_GETFD), unique_fd(::fcntl(fd, F_DUPFD_CLOEXEC, 64))});
                ::close(fd);
            }
        }
    }
    // A copy would put the same descriptors back a second time when destroyed.
    free_slots(const free_slots&) = delete;
    free_slots& operator=(const free_slots&) = delete;
    ~free_slots() {
        // dup2 replaces whatever a test left in the place and clears FD_CLOEXEC on the result, so
        // the saved flags are set again after it.
        for (const occupant& o : moved_) {
            ::dup2(o.copy.get(), o.fd);
            ::fcntl(o.fd, F_SETFD, o.flags);
        }
    }

    // Covers descriptors 3, 4 and 5. The tests pass two sockets at most, so raise this before
    // passing more than three.
    static constexpr int SLOTS = 3;

  private:
    // A descriptor moved away: its number, its descriptor flags, and the copy that keeps the file
    // open meanwhile.
    struct occupant {
        int fd;
        int flags;
        unique_fd copy;
    };
    std::vector<occupant> moved_;
};

// The member is built after the base class and destroyed before it, so the places are free through
// the whole test body and are restored once the body's own descriptors are gone.
class passed : public private_network_test {
    free_slots slots_;
};

TEST_F(passed, takes_one_udp_and_one_listening_tcp_socket_of_either_family) {
    const struct {
        const char* name;
        std::vector<kind> kinds;
        bool tcp;
        int udp_at;  // where the UDP socket taken is
        int tcp_at;  // where the TCP one is, -1 for none
    } cases[] = {
        {"UDP over IPv6, TCP over IPv4", {kind::udp_v6, kind::tcp_v4}, true, 3, 4},
        {"TCP first, over IPv6", {kind::tcp_v6, kind::udp_v4}, true, 4, 3},
        {"UDP alone for a relay without TCP", {kind::udp_v4}, false, 3, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pass(c.kinds, ::getpid());
        // Declared inside the loop so that its sockets close before the next row passes new ones
        // at the same numbers.
        const std::optional<passed_sockets> taken = take_passed_sockets(PORT, c.tcp);
        ASSERT_TRUE(taken.has_value());
        EXPECT_EQ(taken->udp.get(), c.udp_at);
        // A relay without TCP leaves this one empty, and an empty unique_fd reads as -1.
        EXPECT_EQ(taken->tcp.get(), c.tcp_at);
        EXPECT_EQ(::getenv("LISTEN_FDS"), nullptr) << "not passed on to any child";
        EXPECT_EQ(::fcntl(c.udp_at, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    }
    EXPECT_FALSE(is_open(3)) << "closed with what took them";
}

TEST_F(passed, without_sockets_for_this_process_the_relay_binds_its_own) {
    ::unsetenv("LISTEN_FDS");
    // With LISTEN_FDS unset the answer is an empty optional and not an error, so the caller can go
    // on to bind for itself.
    EXPECT_FALSE(take_passed_sockets(PORT, true).has_value());

    // Meant for another process, as a parent's variables left behind are.
    pass({kind::udp_v4}, ::getpid() + 1);
    EXPECT_FALSE(take_passed_sockets(PORT, true).has_value());
    EXPECT_TRUE(is_open(3)) << "someone else's, left alone";
    // Takes over the socket that was left alone and closes it with the test; free_slots puts back
    // only what it found at the start.
    const unique_fd left(3);
}

TEST_F(passed, refuses_sockets_it_would_not_serve_and_closes_every_one) {
    // The socket at fault comes first in some rows and second in others, so closing must reach
    // those already accepted as well as those not yet looked at.
    const struct {
        const char* name;
        std::vector<kind> kinds;
        bool tcp;
        const char* says;
    } cases[] = {
        {"another port",
         {kind::udp_other_port, kind::tcp_v4},
         true,
         "passed descriptor 3, which is no UDP socket or listening TCP socket on port 5555"},
        {"a TCP socket that does not listen",
         {kind::udp_v4, kind::tcp_unlistened},
         true,
         "passed descriptor 4, which is no UDP socket or listening TCP socket on port 5555"},
        {"a Unix socket",
         {kind::unix_datagram, kind::udp_v4},
         false,
         "passed descriptor 3, which is no UDP socket on port 5555"},
        {"TCP to a relay without TCP",
         {kind::udp_v4, kind::tcp_v4},
         false,
         "passed descriptor 4, which is no UDP socket on port 5555"},
        {"two UDP sockets",
         {kind::udp_v4, kind::udp_v6},
         false,
         "passed a second UDP socket (descriptor 4)"},
        {"no TCP socket to a relay serving TCP",
         {kind::udp_v4},
         true,
         "passed no listening TCP socket on port 5555"},
        {"no UDP socket", {kind::tcp_v4}, true, "passed no UDP socket on port 5555"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pass(c.kinds, ::getpid());
        try {
            take_passed_sockets(PORT, c.tcp);
            // Reached only when nothing was thrown. An exception of another type is not caught
            // below and fails the test through gtest.
            ADD_FAILURE() << "taken";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr(c.says));
        }
        // Checked for the whole row, not just the descriptor named in the message. One left open
        // would also make pass() throw in the next row.
        for (int fd = FIRST; fd < FIRST + static_cast<int>(c.kinds.size()); ++fd) {
            EXPECT_FALSE(is_open(fd)) << fd;
        }
    }
}

}  // namespace
