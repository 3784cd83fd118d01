/*
 * Checks the address to listen on and words the relay's handling of disallowed names for its start
 * line.
 */
#include "start_up.hpp"

#include <stdexcept>

asio::ip::address listening_address(const std::string& text) {
    const asio::ip::address address = asio::ip::make_address(text);
    // A zone that names no interface parses to scope 0, just as a missing zone does, so both are
    // refused here.
    if (address.is_v6() && address.to_v6().is_link_local() && address.to_v6().scope_id() == 0) {
        throw std::runtime_error("The listening address " + address.to_string() +
                                 " is link-local, and its zone names no network interface here");
    }
    return address;
}

// Returns string literals, so the pointer stays valid for any caller.
const char* treatment(bool block_ads, bool redirect_ads) {
    if (block_ads) {
        return redirect_ads ? "answered at once with the replacement addresses"
                            : "answered at once with NXDOMAIN";
    }
    return redirect_ads ? "forwarded, their addresses replaced"
                        : "forwarded unchanged, a dry run that logs each address it would replace";
}
