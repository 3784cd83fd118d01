#pragma once

#include <array>
#include <asio/ip/address.hpp>
#include <string>
#include <vector>

// The clients the relay serves: those whose address lies in one of its
// prefixes, IPv4 prefixes for IPv4 clients and IPv6 ones for IPv6 clients.
// An IPv4-mapped address (::ffff:a.b.c.d) is an IPv6 client's: the
// transports give an IPv4 client seen through an IPv6 socket as the IPv4
// address it is (client_address in peer.hpp).
class allowed_clients {
  public:
    // From CIDR texts ("10.0.0.0/8", "fe80::/10"), or "any" alone for every
    // client. Throws std::invalid_argument with the text for one that is no
    // prefix: no length or one past the family's bits, host bits set, a zone,
    // an IPv4-mapped IPv6 prefix (IPv4 clients match IPv4 prefixes); and for
    // an empty list or "any" beside prefixes.
    explicit allowed_clients(const std::vector<std::string>& prefixes);

    // Whether `client` is served; allocates nothing.
    bool allows(const asio::ip::address& client) const;

  private:
    // The bits of `bytes` past `length` are zero; an IPv4 prefix uses the first 4.
    struct prefix {
        std::array<unsigned char, 16> bytes{};
        unsigned length = 0;
    };
    static bool any_within(const std::vector<prefix>& prefixes, const unsigned char* address);

    std::vector<prefix> _ipv4;
    std::vector<prefix> _ipv6;
    bool _any = false;
};
