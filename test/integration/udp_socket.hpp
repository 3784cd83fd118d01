#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "bytes.hpp"
#include "unique_fd.hpp"

// How long a test waits for a datagram it expects before it gives up.
inline constexpr std::chrono::milliseconds DATAGRAM_WAIT{5000};

// An IPv4 or IPv6 address and a port.
class endpoint {
  public:
    endpoint(const std::string& address, std::uint16_t port);
    explicit endpoint(const sockaddr_storage& address) : address_(address) {}

    int family() const { return address_.ss_family; }
    const sockaddr* data() const { return reinterpret_cast<const sockaddr*>(&address_); }
    socklen_t size() const;
    std::uint16_t port() const;
    std::string address() const;
    std::string text() const;  // address and port, for messages

  private:
    sockaddr_storage address_{};
};

struct datagram {
    bytes data;
    endpoint from;
};

// A UDP socket bound to a local endpoint.
class udp_socket {
  public:
    explicit udp_socket(const endpoint& local);

    void send_to(const bytes& data, const endpoint& to) const;
    // The next datagram; throws when none arrives within `timeout`.
    datagram receive(std::chrono::milliseconds timeout = DATAGRAM_WAIT) const;
    endpoint local() const;

  private:
    unique_fd fd_;
};
