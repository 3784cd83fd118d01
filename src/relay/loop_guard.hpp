#pragma once

#include <asio/ip/address.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>

#include "peer.hpp"
#include "upstream.hpp"

// Recognises a query that comes back through the relay's own upstream path,
// which served would go round for ever, two seconds a turn:
// - the relay is its own upstream: the query comes from the port of one of
//   its exchanges, byte for byte as that exchange sent it;
// - two relays forward to each other: the query comes from the upstream's
//   address, byte for byte one that the relay forwarded a moment ago. On one
//   host their datagrams carry the host's own addresses, not the upstream's,
//   so only a remote upstream is recognised this way.
class loop_guard {
  public:
    using clock = std::chrono::steady_clock;

    explicit loop_guard(asio::ip::address upstream) : _upstream(std::move(upstream)) {}

    // Notes the exchange of `query`, which left from `source` and ended `ended`.
    void exchanged(const unsigned char* query, std::size_t size, const exchange_source& source,
                   clock::time_point ended);
    // Whether `query` from `from` is one of the relay's own coming back.
    bool returned(const peer& from, const unsigned char* query, std::size_t size,
                  clock::time_point now);

  private:
    void forget_before(clock::time_point oldest);
    void forget_oldest();

    struct exchange {
        std::uint64_t query;
        std::uint64_t sent;  // the query and its source together
        clock::time_point ended;
    };
    asio::ip::address _upstream;
    std::deque<exchange> _order;  // oldest first
    std::unordered_multimap<std::uint64_t, clock::time_point> _by_query;
    std::unordered_multimap<std::uint64_t, clock::time_point> _by_sent;
};
