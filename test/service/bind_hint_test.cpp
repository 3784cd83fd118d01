// What a failed bind of the listening address tells the operator: who holds
// the port, read from /proc as ss reads it, and what to do.
#include "bind_hint.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "relay_fixture.hpp"
#include "tavrin_dns/unique_fd.hpp"

namespace {

using testing::HasSubstr;

// A socket of this process bound to `address`:`port`, listening when `listen` says so.
unique_fd bound(int type, const std::string& address, std::uint16_t port, bool listen) {
    // IPV6_V6ONLY stays at its default, so on Linux a socket bound to "::" takes IPv4 traffic too
    // unless the system setting says otherwise. The first row of the holder test relies on this.
    const endpoint local(address, port);
    unique_fd fd(::socket(local.family(), type | SOCK_CLOEXEC, 0));
    // The calls run in order and stop at the first failure, so errno belongs to the call that
    // failed. A UDP socket passes `listen` as false, since listen() is not for datagram sockets.
    if (!fd || ::bind(fd.get(), local.data(), local.size()) != 0 ||
        (listen && ::listen(fd.get(), 1) != 0)) {
        throw std::runtime_error("cannot bind " + local.text() + ": " + std::strerror(errno));
    }
    // The caller owns the socket, and the port stays held just as long as the returned descriptor
    // lives.
    return fd;
}

// This process as ss -lpn shows its socket `fd`.
std::string as_ss_shows(const unique_fd& fd) {
    // The kernel's own short name for the process, cut to 15 characters, and not the path it was
    // started by. A long test binary name would otherwise not match what /proc gives.
    std::string name;
    std::getline(std::ifstream("/proc/self/comm"), name);
    return "users:((\"" + name + "\",pid=" + std::to_string(::getpid()) +
           ",fd=" + std::to_string(fd.get()) + "))";
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search resumes one character after each match, so overlapping matches count as well:
    // "aa" is found twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// In a network namespace of its own, where the test's sockets are the only ones.
using bind_hint = private_network_test;

TEST_F(bind_hint, names_the_holder_of_an_overlapping_address_over_the_same_transport) {
    const struct {
        const char* name;
        int type;
        const char* held;
        bool listening;
        const char* asked;
        transport via;
        bool named;
    } cases[] = {
        {"the IPv6 wildcard holds IPv4 too", SOCK_DGRAM, "::", false, "127.0.0.1", transport::udp,
         true},
        {"the IPv4 wildcard under the IPv6 one", SOCK_DGRAM, "0.0.0.0", false, "::", transport::udp,
         true},
        {"the same address", SOCK_DGRAM, "127.0.0.1", false, "127.0.0.1", transport::udp, true},
        {"one address under the IPv4 wildcard", SOCK_DGRAM, "127.0.0.53", false, "0.0.0.0",
         transport::udp, true},
        {"another address", SOCK_DGRAM, "127.0.0.53", false, "127.0.0.1", transport::udp, false},
        {"IPv6 loopback beside IPv4", SOCK_DGRAM, "::1", false, "0.0.0.0", transport::udp, false},
        {"a TCP listener", SOCK_STREAM, "::1", true, "::", transport::tcp, true},
        {"a TCP socket that does not listen", SOCK_STREAM, "::1", false, "::", transport::tcp,
         false},
        {"a TCP listener, asked over UDP", SOCK_STREAM, "::", true, "::", transport::udp, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Closed at the end of each round, which frees port 53 for the next row's socket.
        const unique_fd holder = bound(c.type, c.held, 53, c.listening);
        EXPECT_EQ(port_holders(asio::ip::make_address(c.asked), 53, c.via),
                  c.named ? as_ss_shows(holder) : "");
        // The same holder must not be reported for the port next to its own, so a match on the
        // address alone is not enough.
        EXPECT_EQ(port_holders(asio::ip::make_address(c.asked), 54, c.via), "") << "another port";
    }
}

TEST_F(bind_hint, failure_says_what_to_do_with_its_errno_text_once) {
    // Only port 53 has a holder. The rows for other ports therefore show the hint given when /proc
    // has nobody to name.
    const unique_fd holder = bound(SOCK_DGRAM, "127.0.0.1", 53, false);
    const std::string holders =
        ". The port is held by " + as_ss_shows(holder) + ", as ss -lpn shows it";
    const std::string resolved =
        ". Port 53 is taken, perhaps by systemd-resolved's stub listener on 127.0.0.53: build with "
        "a listening address of its own (TAVRIN_LISTEN_ADDRESS) or set DNSStubListener=no in "
        "resolved.conf";
    const std::string privilege =
        ". Ports below 1024 take root or CAP_NET_BIND_SERVICE; as a service, "
        "tavrin_dns.socket binds the port for the relay";
    const struct {
        const char* name;
        int error;
        std::uint16_t port;
        // What must follow the original message, empty when the error gets no advice. For port 53
        // the holder comes first and the advice on systemd-resolved after it.
        std::string hint;
    } cases[] = {
        {"port 53, its holder readable", EADDRINUSE, 53, holders + resolved},
        {"no holder to be read", EADDRINUSE, 5555,
         ". `sudo ss -lpn 'sport = :5555'` shows what holds the port"},
        {"a privileged port", EACCES, 80, privilege},
        {"refused on a port above 1023", EACCES, 5555, ""},
        {"any other failure", EADDRNOTAVAIL, 53, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bind = "bind 127.0.0.1:" + std::to_string(c.port) + " over UDP";
        // No bind fails here: the error is built by hand, so a row can pair any errno with any
        // port. Its what() reads as the text in `bind`, then ": " and the errno's text.
        const std::system_error failed(c.error, std::system_category(), bind);
        const bind_failure hinted(failed, asio::ip::make_address("127.0.0.1"), c.port,
                                  transport::udp);
        EXPECT_EQ(hinted.what(), failed.what() + c.hint);
        // std::system_error appends the text of its code to the message it is given, so handing it
        // a finished what() together with the code would say the reason twice.
        EXPECT_EQ(occurrences(hinted.what(), std::strerror(c.error)), 1U);
        EXPECT_EQ(hinted.code(), failed.code()) << "the errno systemd is told";
    }
}

}  // namespace
