#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ip_address.hpp"
#include "name_decision.hpp"
#include "name_matcher.hpp"
#include "records.hpp"

// Policy constants the relay's settings have always named; its behaviour
// consults none of them.
inline constexpr bool STRICT_FILTERING = true;
inline constexpr bool NON_STRICT_REPLACE_ALL = true;

// What the answers of a disallowed name carry instead of their addresses.
struct replacement {
    IPAddress ipv4;
    // Without it AAAA answers pass unchanged.
    std::optional<IPv6Address> ipv6;
};

// What the filter does to the answers of a disallowed name.
enum class filter_mode {
    rewrite,
    // Nothing changes; a log line tells what would have.
    dry_run,
};

// Rewrites every A answer, and every AAAA answer when `with` has an IPv6
// address.
void process_answers(std::vector<answer>& answers, const replacement& with);

// What the filter stage did to a response's answers.
struct filter_result {
    // Why the response cannot be relayed, or null.
    const char* misfit = nullptr;
    // Whether its addresses were replaced.
    bool rewritten = false;
};

// The filter stage over the answers of a forwarded name.
class address_rewrite {
  public:
    // `matcher` and `with` must outlive it.
    address_rewrite(const name_matcher& matcher, const replacement& with, filter_mode mode)
        : _matcher(matcher), _with(with), _mode(mode) {}

    // What decides `domain` (letter case ignored), the question's name.
    name_decision decide(std::string_view domain) const { return ::decide(_matcher, domain); }

    // For a disallowed name, one process_answers pass per entry `decided`
    // counts, behind a DEBUG line that names the entry and its list. Refuses,
    // changing nothing, a response that holds an address record of the wrong
    // length. A dry run changes nothing and refuses nothing: it logs each
    // record it would have rewritten or refused.
    filter_result filter_answers(const name_decision& decided, std::vector<answer>& answers) const;

  private:
    const name_matcher& _matcher;
    const replacement& _with;
    filter_mode _mode;
};
