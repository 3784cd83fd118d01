#pragma once

#include <asio/ip/address.hpp>
#include <string>

// What the relay says and checks as it starts.

// The listening address `text`. A link-local one is bound on the interface
// its zone names; throws std::runtime_error when the zone names none of this
// machine's, where the kernel would refuse the bind with a bare EINVAL.
asio::ip::address listening_address(const std::string& text);

// How the relay treats a disallowed name, for the start line.
const char* treatment(bool block_ads, bool redirect_ads);
