#include "udp_listener.hpp"

#include <sys/types.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "endpoint_text.hpp"
#include "tavrin_dns/system_call.hpp"

namespace {

// The `Info` that `message` carries.
template <typename Info>
Info carried(const cmsghdr& message) {
    Info info{};
    std::memcpy(&info, CMSG_DATA(&message), sizeof info);
    return info;
}

// Applies `change` to the `Info` that `message` carries.
template <typename Info, typename Change>
void edit(cmsghdr& message, Change change) {
    Info info = carried<Info>(message);
    change(info);
    std::memcpy(CMSG_DATA(&message), &info, sizeof info);
}

// Whether the datagram `message` tells of came over IPv4: on a socket of
// IPv4 the kernel reports IP_PKTINFO, on one of IPv6 an IPv4-mapped
// destination. Its source alone cannot tell: an IPv6 packet may claim one
// of ::ffff:a.b.c.d.
bool came_over_ipv4(const cmsghdr& message) {
    if (message.cmsg_level == IPPROTO_IP && message.cmsg_type == IP_PKTINFO) {
        return true;
    }
    if (message.cmsg_level == IPPROTO_IPV6 && message.cmsg_type == IPV6_PKTINFO) {
        const auto info = carried<in6_pktinfo>(message);
        return IN6_IS_ADDR_V4MAPPED(&info.ipi6_addr);
    }
    return false;
}

// Turns what the kernel reported about a received datagram into the control
// message of its reply: the reply leaves from the address asked (for IPv4,
// ipi_spec_dst, the local address the kernel found for the datagram). An
// IPv6 reply keeps the interface too, which a link-local address needs; an
// IPv4 one, IPv4-mapped included, leaves the interface to routing.
void as_reply_source(cmsghdr& message) {
    if (message.cmsg_level == IPPROTO_IP && message.cmsg_type == IP_PKTINFO) {
        edit<in_pktinfo>(message, [](in_pktinfo& info) { info.ipi_ifindex = 0; });
    } else if (message.cmsg_level == IPPROTO_IPV6 && message.cmsg_type == IPV6_PKTINFO) {
        edit<in6_pktinfo>(message, [](in6_pktinfo& info) {
            if (IN6_IS_ADDR_V4MAPPED(&info.ipi6_addr)) {
                info.ipi6_ifindex = 0;
            }
        });
    }
}

}  // namespace

udp_listener::udp_listener(const asio::ip::udp::endpoint& local) : _socket(_context) {
    // Opened for the address's family and bound to it. IPV6_V6ONLY is left as
    // it is, so "::" takes IPv4 clients as the system's default has it.
    std::error_code error;
    _socket.open(local.protocol(), error);
    if (!error) {
        _socket.bind(local, error);
    }
    if (error) {
        // asio's own category compares equal to no std::errc: give it the system's.
        throw std::system_error(error.value(), std::system_category(),
                                "bind " + describe_endpoint(local) + " over UDP");
    }
    ask_for_destinations();
}

udp_listener::udp_listener(unique_fd bound) : _socket(_context) {
    int family = AF_UNSPEC;
    socklen_t size = sizeof family;
    if (::getsockopt(bound.get(), SOL_SOCKET, SO_DOMAIN, &family, &size) != 0) {
        throw_system_error("getsockopt");
    }
    _socket.assign(family == AF_INET6 ? asio::ip::udp::v6() : asio::ip::udp::v4(), bound.release());
    ask_for_destinations();
}

void udp_listener::ask_for_destinations() {
    const int on = 1;
    const bool v6 = local().protocol() == asio::ip::udp::v6();
    if (::setsockopt(fd(), v6 ? IPPROTO_IPV6 : IPPROTO_IP, v6 ? IPV6_RECVPKTINFO : IP_PKTINFO, &on,
                     sizeof on) != 0) {
        throw_system_error("setsockopt");
    }
}

std::optional<std::size_t> udp_listener::receive(unsigned char* data, std::size_t capacity,
                                                     client& from) {
    iovec payload{data, capacity};
    msghdr message{};
    message.msg_name = from.endpoint.data();
    message.msg_iov = &payload;
    message.msg_iovlen = 1;
    message.msg_control = from.control.data();
    for (;;) {
        message.msg_namelen = static_cast<socklen_t>(from.endpoint.capacity());
        message.msg_controllen = from.control.size();
        // The loop waits in epoll; a datagram it saw may still be dropped (a
        // bad checksum), so the receive itself must not wait.
        const ssize_t bytes = ::recvmsg(fd(), &message, MSG_DONTWAIT);
        if (bytes >= 0) {
            from.endpoint.resize(message.msg_namelen);
            cmsghdr* info = CMSG_FIRSTHDR(&message);
            from.control_size = info == nullptr || (message.msg_flags & MSG_CTRUNC) != 0
                                    ? 0
                                    : message.msg_controllen;
            from.over_ipv4 = from.control_size != 0 && came_over_ipv4(*info);
            if (from.control_size != 0) {
                as_reply_source(*info);
            }
            return static_cast<std::size_t>(bytes);
        }
        if (errno == EAGAIN) {
            return std::nullopt;
        }
        if (errno != EINTR) {
            throw_system_error("recvmsg");
        }
    }
}

peer sender(const client& c) {
    return peer(client_address(c.endpoint.address(), c.over_ipv4), c.endpoint.port(),
                transport::udp);
}

void udp_listener::reply(std::span<const unsigned char> reply, const client& to) {
    iovec payload{const_cast<unsigned char*>(reply.data()), reply.size()};
    msghdr message{};
    message.msg_name = const_cast<sockaddr*>(to.endpoint.data());
    message.msg_namelen = static_cast<socklen_t>(to.endpoint.size());
    message.msg_iov = &payload;
    message.msg_iovlen = 1;
    if (to.control_size != 0) {
        message.msg_control = const_cast<unsigned char*>(to.control.data());
        message.msg_controllen = to.control_size;
    }
    ::sendmsg(fd(), &message, 0);
}
