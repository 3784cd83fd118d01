/*
 * Converts addresses between text and socket form, and moves datagrams through a bound UDP socket.
 * An endpoint keeps either family in one storage, and the family decides how it is read. receive
 * polls first and then reads, while try_receive reads without waiting; both go through read.
 */
#include "udp_socket.hpp"

#include <arpa/inet.h>
#include <net/if.h>
#include <poll.h>

#include <array>
#include <cerrno>
#include <stdexcept>

#include "tavrin_dns/system_call.hpp"

namespace {

// The largest value of UDP's 16-bit length field, so the buffer cuts no datagram short.
constexpr std::size_t MAX_DATAGRAM = 65535;

}  // namespace

endpoint::endpoint(const std::string& address, std::uint16_t port) {
    // Two views of the same storage; the family set below decides which one counts.
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address_);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address_);
    // An IPv6 address may end in the zone of its interface, "%lo".
    const auto zone = address.find('%');
    // Gets the whole text, zone included, so an IPv4 address with a zone is refused by both
    // parses.
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
    } else if (::inet_pton(AF_INET6, address.substr(0, zone).c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        if (zone != std::string::npos) {
            // The name starts behind the '%'. An index of 0 means that no such interface exists.
            v6->sin6_scope_id = ::if_nametoindex(address.c_str() + zone + 1);
            if (v6->sin6_scope_id == 0) {
                throw std::invalid_argument("no interface for the zone of " + address);
            }
        }
    } else {
        throw std::invalid_argument("not an IP address: " + address);
    }
}

socklen_t endpoint::size() const {
    return family() == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
}

std::uint16_t endpoint::port() const {
    // The port is stored in network byte order in both forms.
    return ntohs(family() == AF_INET ? reinterpret_cast<const sockaddr_in*>(&address_)->sin_port
                                     : reinterpret_cast<const sockaddr_in6*>(&address_)->sin6_port);
}

std::string endpoint::address() const {
    // Room for the longest IPv6 text and its terminating zero, so IPv4 fits too.
    std::array<char, INET6_ADDRSTRLEN> text{};
    const void* raw =
        family() == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&address_)->sin_addr)
            : static_cast<const void*>(
                  &reinterpret_cast<const sockaddr_in6*>(&address_)->sin6_addr);
    ::inet_ntop(family(), raw, text.data(), text.size());
    return text.data();
}

std::string endpoint::text() const {
    // Appended, not "[" + address(): GCC 12 at -O3 warns falsely (-Wrestrict) on that.
    return (family() == AF_INET ? address() : std::string("[").append(address()).append("]")) +
           ":" + std::to_string(port());
}

udp_socket::udp_socket(const endpoint& local)
    : fd_(checked(::socket(local.family(), SOCK_DGRAM | SOCK_CLOEXEC, 0), "socket")) {
    // With port 0 the system picks a free one, which local() then reports.
    checked(::bind(fd_.get(), local.data(), local.size()), "bind");
}

void udp_socket::send_to(const bytes& data, const endpoint& to) const {
    checked(
        static_cast<int>(::sendto(fd_.get(), data.data(), data.size(), 0, to.data(), to.size())),
        "sendto");
}

bool udp_socket::send_or_lose(const bytes& data, const endpoint& to) const {
    // A full send buffer gives false at once instead of blocking, and so does any other error.
    return ::sendto(fd_.get(), data.data(), data.size(), MSG_DONTWAIT, to.data(), to.size()) >= 0;
}

datagram udp_socket::receive(std::chrono::milliseconds timeout) const {
    if (!wait(timeout)) {
        throw std::runtime_error("no datagram reached " + local().text() + " within " +
                                 std::to_string(timeout.count()) + " ms");
    }
    // Without MSG_DONTWAIT, read never returns an empty optional, so this has a value.
    return *read(0);
}

bool udp_socket::wait(std::chrono::milliseconds timeout) const {
    pollfd pfd{fd_.get(), POLLIN, 0};
    // A timeout of 0 only looks at what is there; a negative one would wait without limit.
    return checked(::poll(&pfd, 1, static_cast<int>(timeout.count())), "poll") > 0;
}

std::optional<datagram> udp_socket::try_receive() const {
    return read(MSG_DONTWAIT);
}

std::optional<datagram> udp_socket::read(int flags) const {
    // One buffer a thread: a datagram costs its own size, not 64 KiB zero-filled.
    thread_local std::array<unsigned char, MAX_DATAGRAM> buffer;
    sockaddr_storage from{};
    // recvfrom reads this as the room available and overwrites it with the address's size, so it
    // must be set before each call.
    socklen_t from_size = sizeof(from);
    const auto n = ::recvfrom(fd_.get(), buffer.data(), buffer.size(), flags,
                              reinterpret_cast<sockaddr*>(&from), &from_size);
    // Only "nothing there yet" becomes an empty optional; other errors go on to `checked`. errno
    // must be read before another call can change it.
    if (n < 0 && (flags & MSG_DONTWAIT) != 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return std::nullopt;
    }
    // Zero is a valid, empty datagram, not an end as on TCP.
    const auto size = static_cast<std::size_t>(checked(static_cast<int>(n), "recvfrom"));
    // Copied out, because the next read on this thread reuses the buffer.
    return datagram{bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size)),
                    endpoint(from)};
}

endpoint udp_socket::local() const {
    sockaddr_storage address{};
    socklen_t size = sizeof(address);
    checked(::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &size), "getsockname");
    return endpoint(address);
}
