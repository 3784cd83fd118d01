#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "bytes.hpp"
#include "tavrin_dns/unique_fd.hpp"

// How long a test waits for a datagram it expects before it gives up.
inline constexpr std::chrono::milliseconds DATAGRAM_WAIT{5000};

// An IPv4 or IPv6 address and a port.
class endpoint {
  public:
    // Throws std::invalid_argument for a text that is no address, or whose
    // zone ("fe80::1%lo") names no interface.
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
    // As send_to, without waiting for room in the send buffer; a datagram the
    // system refuses is lost, as on a network. True when it was sent.
    bool send_or_lose(const bytes& data, const endpoint& to) const;
    // The next datagram; throws when none arrives within `timeout`.
    datagram receive(std::chrono::milliseconds timeout = DATAGRAM_WAIT) const;
    // Whether a datagram is waiting or arrives within `timeout`.
    bool wait(std::chrono::milliseconds timeout) const;
    // The datagram already waiting, without blocking; none when there is none.
    std::optional<datagram> try_receive() const;
    endpoint local() const;

  private:
    // The next datagram; none when `flags` ask not to block and none is waiting.
    std::optional<datagram> read(int flags) const;

    unique_fd fd_;
};
