/*
 * Gives the build's setting macros typed definitions that other code can link to. Scalars become
 * constants, while addresses and most texts are built anew by a function on each call. The matcher
 * image is handed on as a view of the linked array, without a copy.
 */
#include "settings.hpp"

#include "settings_values.inc"

// The image and its size, defined in the generated block_image.cpp.
extern "C" const unsigned char tavrin_block_image[];
// The array is declared without a bound, so sizeof cannot give its length.
extern "C" const std::uint64_t tavrin_block_image_size;

std::string LISTEN_ADDRESS() {
    return TAVRIN_SETTING_LISTEN_ADDRESS;
}

// The extern declarations in the header give these constants external linkage; a const at
// namespace scope would otherwise be local to this file.
const unsigned short LISTEN_PORT = TAVRIN_SETTING_LISTEN_PORT;

const bool SERVE_TCP = TAVRIN_SETTING_TCP;

std::string DNS_SERVER_IP() {
    return TAVRIN_SETTING_UPSTREAM;
}

IPAddress REPLACEMENT_IP() {
    return IPAddress(TAVRIN_SETTING_REPLACEMENT);
}

std::string REPLACEMENT_IPV6_TEXT() {
    return TAVRIN_SETTING_REPLACEMENT_IPV6;
}

const std::unordered_set<std::string> DISALLOWED_DOMAINS{TAVRIN_SETTING_DOMAINS};

std::vector<std::string> ALLOWED_CLIENTS() {
    return {TAVRIN_SETTING_ALLOWED_CLIENTS};
}

const bool STRICT_MATCHING = TAVRIN_SETTING_STRICT_MATCHING;
const bool BLOCK_ADS = TAVRIN_SETTING_BLOCK_ADS;
const bool REDIRECT_ADS = TAVRIN_SETTING_REDIRECT_ADS;
const bool BLOCK_CNAMES = TAVRIN_SETTING_BLOCK_CNAMES;
const std::uint32_t BLOCKED_TTL = TAVRIN_SETTING_BLOCKED_TTL;
const std::size_t MAX_IN_FLIGHT = TAVRIN_SETTING_MAX_IN_FLIGHT;
const std::size_t CACHE_ENTRIES = TAVRIN_SETTING_CACHE_ENTRIES;
const std::uint32_t CACHE_MAX_TTL = TAVRIN_SETTING_CACHE_MAX_TTL;
const bool CACHE_SERVE_STALE = TAVRIN_SETTING_CACHE_SERVE_STALE;

std::span<const unsigned char> BLOCK_IMAGE() {
    return {tavrin_block_image, tavrin_block_image_size};
}
