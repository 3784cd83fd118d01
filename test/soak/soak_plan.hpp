#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "reply_model.hpp"

// What the soak's fake upstream answers and what the client sends. Every
// choice is a function of the datagram's bytes, so the client can work out
// exactly what the upstream sent for each of its queries.
namespace soak {

using reply_model::bytes;

// The relay's wait for the upstream's response.
inline constexpr std::chrono::milliseconds RELAY_DEADLINE{2000};

enum class fault {
    none,
    duplicate,     // the response twice
    stray_first,   // a response with another ID, then the right one
    truncate,      // cut short, at least its ID and flags byte kept
    random_bytes,  // a few bytes of the counts or the records overwritten
    wrong_counts,  // one of the four counts changed
    delay_short,   // sent late, well inside the relay's deadline
    // Each of these leaves the relay waiting out its whole deadline.
    drop,        // nothing sent
    wrong_id,    // only a response with another ID
    delay_past,  // sent after the relay's deadline
    runt,        // a one-byte datagram
};
inline constexpr int FAULT_KINDS = static_cast<int>(fault::runt) + 1;
const char* name(fault kind);

// Deterministic generator (splitmix64).
class rng {
  public:
    explicit rng(std::uint64_t seed) : state(seed) {}
    std::uint64_t next();
    // Uniform in [0, n), n > 0.
    std::uint64_t below(std::uint64_t n) { return next() % n; }

  private:
    std::uint64_t state;
};

struct datagram {
    std::chrono::milliseconds delay;
    bytes data;
};

struct plan {
    fault kind = fault::none;
    std::vector<datagram> sends;  // in the order of their delays
};

// A well-formed response to `query`, or FORMERR when it asks no plain question.
bytes response_for(const bytes& query);
// What the upstream sends for `query`: the response, for one in ten queries with a fault.
plan plan_for(const bytes& query);
// The datagram the relay takes as the response: the first from the plan in
// time that carries the query's ID; none when only SERVFAIL can follow.
std::optional<bytes> taken(const bytes& query, const plan& p);

enum class datagram_kind { valid, runt, garbage };
inline constexpr int DATAGRAM_KINDS = 3;
const char* name(datagram_kind kind);

// One client datagram: a valid query, one shorter than a header, or garbage
// of at least 12 bytes; the last two carry `id` in their first two bytes.
struct client_datagram {
    datagram_kind kind;
    bytes data;
};
client_datagram make_datagram(rng& random, std::uint16_t id);

}  // namespace soak
