#pragma once

#include <optional>
#include <string_view>

#include "name_decision.hpp"
#include "name_matcher.hpp"

class message_view;

// What the aliases of a forwarded response make of it.
struct alias_finding {
    // Why its aliases cannot be read safely, for the SERVFAIL's WARN line;
    // null when they can.
    const char* malformed = nullptr;
    // Set when an alias makes the response one of a disallowed name.
    std::optional<name_decision> decided;
};

// CNAME inspection (BLOCK_CNAMES): a forwarded response whose answers hold
// a CNAME or DNAME record whose owner or target is disallowed is treated as
// the response of a disallowed name, so that a tracker behind an alias of an
// allowed name (www.example.org CNAME ads.tracker.example) is caught.
class cname_inspection {
  public:
    // `matcher` must outlive it.
    explicit cname_inspection(const name_matcher& matcher) : _matcher(matcher) {}

    // Reads the aliases of `response`, which passed check_response and asks
    // `question`. Unless an entry decided the question (`decided`: a
    // disallowed name is treated as one already, an excepted one is never
    // blocked for what it leads to), decides each owner and target in the
    // order of the answers: the first disallowed one decides, with an INFO
    // line naming its alias, the entry and the list.
    alias_finding inspect(const message_view& response, std::string_view question,
                          const name_decision& decided) const;

  private:
    const name_matcher& _matcher;
};
