/*
 * Joins an address and a port with the separator the caller picks.
 */
#include "endpoint_text.hpp"

std::string address_and_port(const asio::ip::address& address, unsigned short port,
                             char separator) {
    const std::string text = address.to_string();
    const std::string number = std::to_string(port);
    // Colons inside an IPv6 address would otherwise hide where the port starts.
    if (separator == ':' && address.is_v6()) {
        return '[' + text + "]:" + number;
    }
    return text + separator + number;
}
