#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ip_address.hpp"
#include "name_matcher.hpp"
#include "records.hpp"

// Policy constants; the relay's behaviour consults none of them.
inline constexpr bool STRICT_FILTERING = true;
inline constexpr bool NON_STRICT_REPLACE_ALL = true;

// What the answers of a disallowed name carry instead of their addresses.
struct replacement {
    IPAddress ipv4;
    // Without it AAAA answers pass unchanged.
    std::optional<IPv6Address> ipv6;
};

// The built-in replacement, parsed once at the first call, where its checks run.
const replacement& built_in_replacement();

// The matcher over the built-in image, made at the first call, where its
// header is checked: throws std::runtime_error when the image is unusable.
const name_matcher& built_in_matcher();

// What the filter does to the answers of a disallowed name.
enum class filter_mode {
    rewrite,
    // Nothing changes; a log line tells what would have.
    dry_run,
};

// The built-in mode: a dry run when neither BLOCK_ADS nor REDIRECT_ADS is on.
filter_mode built_in_filter_mode();

// Rewrites every A answer, and every AAAA answer when `with` has an IPv6
// address.
void process_answers(std::vector<answer>& answers,
                     const replacement& with = built_in_replacement());

// The filter stage: one process_answers pass per disallowed entry that
// `domain` matches under the built-in rule, letter case ignored. Returns the
// text of the fault, changing nothing, when a matching response holds an
// address record of the wrong length; null otherwise. A dry run changes
// nothing and refuses nothing: it logs each record it would have rewritten
// or refused.
const char* filter_answers(const std::string& domain, std::vector<answer>& answers,
                           const replacement& with = built_in_replacement(),
                           filter_mode mode = built_in_filter_mode());
