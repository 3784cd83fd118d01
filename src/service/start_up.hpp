#pragma once

#include <asio/ip/address.hpp>
#include <string>
#include <system_error>

// What the relay says and checks as it starts.

// The listening address `text`. A link-local one is bound on the interface
// its zone names; throws std::runtime_error when the zone names none of this
// machine's, where the kernel would refuse the bind with a bare EINVAL.
asio::ip::address listening_address(const std::string& text);

// How the relay treats a disallowed name, for the start line.
const char* treatment(bool block_ads, bool redirect_ads);

// A bind of port 53 that failed because the port is taken, with what to do
// where it is most often taken: by the stub listener of systemd-resolved on
// 127.0.0.53:53.
class port_53_taken : public std::system_error {
  public:
    explicit port_53_taken(const std::system_error& bind);
};
