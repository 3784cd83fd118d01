#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <cstddef>
#include <optional>
#include <span>

#include "peer.hpp"
#include "tavrin_dns/unique_fd.hpp"

// A client of the relay: where its datagram came from, and the local address
// it was sent to, kept as the control message that makes the reply leave
// from there. On a socket bound to a wildcard, routing would pick the source
// instead, and a client that asked another of the host's addresses would
// drop the reply as a stranger's.
struct client {
    asio::ip::udp::endpoint endpoint;
    alignas(cmsghdr) std::array<unsigned char, CMSG_SPACE(sizeof(in6_pktinfo))> control{};
    std::size_t control_size = 0;
    // Whether the datagram came over IPv4, as the kernel reported its
    // destination; without a report it did not.
    bool over_ipv4 = false;
};

// The client as the relay judges it (client_address in peer.hpp).
peer sender(const client& c);

// The UDP socket clients ask, bound to the relay's address and port.
class udp_listener {
  public:
    // Throws std::system_error naming the endpoint when it cannot be bound.
    explicit udp_listener(const asio::ip::udp::endpoint& local);
    // Serves on a UDP socket bound already (passed_sockets.hpp).
    explicit udp_listener(unique_fd bound);

    int fd() { return _socket.native_handle(); }
    asio::ip::udp::endpoint local() const { return _socket.local_endpoint(); }
    // The next datagram waiting, into `data`, and its client into `from`;
    // nothing when none waits.
    std::optional<std::size_t> receive(unsigned char* data, std::size_t capacity, client& from);
    // Sends the reply to `to` from the address it asked; a failed send loses
    // this reply alone.
    void reply(std::span<const unsigned char> reply, const client& to);

  private:
    // Has each datagram carry the local address it was sent to.
    void ask_for_destinations();

    asio::io_context _context;
    asio::ip::udp::socket _socket;
};
