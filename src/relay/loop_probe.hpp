#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "message_view.hpp"

// Finds out whether the upstream sends the relay's queries back to it: a
// forwarding loop, as with a relay that is its own upstream or two that
// forward to each other, on one host or two. At start, and every minute
// while queries are forwarded, the relay sends its upstream one query for a
// name no client can know: a random 64-bit label under PROBE_SUFFIX, a
// reserved name that no resolver answers from the Internet (RFC 6761 6.4).
// A probe that comes back as a client's query shows the loop; one that has
// not come back within PROBE_WAIT shows that it is over. No client's query is
// ever taken for a probe: only the names the relay made itself are.
class loop_probe {
  public:
    using clock = std::chrono::steady_clock;

    static constexpr const char* PROBE_SUFFIX = "tavrin-probe.invalid";
    static constexpr clock::duration EVERY = std::chrono::seconds{60};
    // While in a loop, so that its end shows soon.
    static constexpr clock::duration EVERY_IN_A_LOOP = std::chrono::seconds{10};
    static constexpr clock::duration PROBE_WAIT = std::chrono::seconds{2};

    loop_probe();

    // What has changed, for the relay to say.
    enum class change { none, loop_found, loop_over };

    // The probe to send now, if one is due: its query, valid until the one
    // after it is made.
    std::optional<std::span<const unsigned char>> due(clock::time_point now);
    // When due() or settle() has something to do.
    std::optional<clock::time_point> next_time() const;
    // A probe that did not come back within PROBE_WAIT: the loop, if there
    // was one, is over.
    change settle(clock::time_point now);
    // Whether `query` is one of the relay's own probes, come back; it shows a loop.
    bool returned(const message_view& query, change& changed);
    // A query was forwarded, so the next probe is due a minute after the last.
    void forwarded() { _forwarded_since = true; }
    bool in_loop() const { return _in_loop; }

  private:
    struct probe {
        std::vector<unsigned char> query;
        // Where its name ends in the query: the name is [12, name_end).
        std::size_t name_end = 0;
    };

    bool is(const probe& p, const message_view& query) const;
    probe make();

    std::mt19937_64 _random;
    // The last two, as the one before may still come back late.
    probe _current;
    probe _previous;
    std::optional<clock::time_point> _sent;
    bool _back = false;
    bool _in_loop = false;
    bool _forwarded_since = false;
};
