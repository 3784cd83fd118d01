#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ip_address.hpp"
#include "records.hpp"

// Policy constants; the relay's behaviour consults none of them.
inline constexpr bool STRICT_MATCHING = false;
inline constexpr bool STRICT_FILTERING = true;
inline constexpr bool NON_STRICT_REPLACE_ALL = true;
inline const std::vector<std::string> BLOCK_LISTS{};
inline constexpr bool BLOCK_ADS = false;
inline constexpr bool REDIRECT_ADS = true;

// What the answers of a disallowed name carry instead of their addresses.
struct replacement {
    IPAddress ipv4;
    // Without it AAAA answers pass unchanged.
    std::optional<IPv6Address> ipv6;
};

// The built-in replacement, parsed once at the first call, where its checks run.
const replacement& built_in_replacement();

// Rewrites every A answer, and every AAAA answer when `with` has an IPv6
// address.
void process_answers(std::vector<answer>& answers,
                     const replacement& with = built_in_replacement());

// The filter stage: one process_answers pass per disallowed entry that
// `domain` contains, letter case ignored. Returns the text of the fault,
// changing nothing, when a matching response holds an address record of the
// wrong length; null otherwise.
const char* filter_answers(const std::string& domain, std::vector<answer>& answers,
                           const replacement& with = built_in_replacement());
