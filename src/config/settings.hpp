#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "ip_address.hpp"

// The relay's built-in settings, fixed when it is built (settings.cpp). The
// service alone reads them, and hands each part what it needs.

// The address on which clients are served, IPv4 or IPv6; "::" serves every
// interface, IPv4 clients through IPv4-mapped addresses as the system has it.
std::string LISTEN_ADDRESS();
// The port on which clients are served, over UDP and, with SERVE_TCP, TCP.
extern const unsigned short LISTEN_PORT;
// Whether clients are served over TCP as well as UDP.
extern const bool SERVE_TCP;
// The upstream resolver's IPv4 address.
std::string DNS_SERVER_IP();
// The address written into every A answer of a disallowed name.
IPAddress REPLACEMENT_IP();
// The address text written into every AAAA answer of a disallowed name;
// empty when AAAA answers pass unchanged.
std::string REPLACEMENT_IPV6_TEXT();
// The built-in disallowed domains. The build reads them into the matcher's
// image with the lists; the set stands as the relay has always named it.
extern const std::unordered_set<std::string> DISALLOWED_DOMAINS;
// The prefixes of the clients served, as CIDR texts or "any".
std::vector<std::string> ALLOWED_CLIENTS();
// The rule the matcher's image was built for: an entry matches only a name
// equal to it or ending in '.' and the entry; otherwise any name that holds it.
extern const bool STRICT_MATCHING;
// Whether a well-formed query for a disallowed name is answered at once,
// never asking the upstream.
extern const bool BLOCK_ADS;
// Whether disallowed names get the replacement addresses: off, BLOCK_ADS
// answers NXDOMAIN, and without it the relay only logs (a dry run).
extern const bool REDIRECT_ADS;
// Whether a forwarded answer whose CNAME or DNAME records have a disallowed
// owner or target is treated as a disallowed name's; off, the question's
// name alone decides.
extern const bool BLOCK_CNAMES;
// The TTL of the record in a local answer, in seconds.
extern const std::uint32_t BLOCKED_TTL;
// How many queries are forwarded at once; 1 serves one at a time.
extern const std::size_t MAX_IN_FLIGHT;
// How many answers are kept for their TTL; 0 keeps none.
extern const std::size_t CACHE_ENTRIES;
// The longest a kept answer is served, in seconds.
extern const std::uint32_t CACHE_MAX_TTL;
// Whether a kept answer past its TTL is served when the upstream fails.
extern const bool CACHE_SERVE_STALE;
// The matcher image of the disallowed entries and the lists, made by the build.
std::span<const unsigned char> BLOCK_IMAGE();
