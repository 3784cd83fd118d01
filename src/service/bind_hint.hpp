#pragma once

#include <asio/ip/address.hpp>
#include <cstdint>
#include <string>
#include <system_error>

#include "peer.hpp"

// The processes whose sockets hold `port` over `via` on an address that
// `address` overlaps, as `ss -lpn` shows them: users:(("name",pid=1,fd=3)).
// Over TCP only listening sockets count. Empty when none can be read: no
// such socket, or none of its processes this one may look into.
std::string port_holders(const asio::ip::address& address, std::uint16_t port, transport via);

// The listening address that could not be bound, with what to do about it:
// who holds the port, that a port below 1024 takes privilege, and where port
// 53 is most often taken. Each errno text appears once. Any other failure
// keeps the text it came with.
class bind_failure : public std::system_error {
  public:
    bind_failure(const std::system_error& failed, const asio::ip::address& address,
                 std::uint16_t port, transport via);

    const char* what() const noexcept override { return _text.c_str(); }

  private:
    std::string _text;
};
