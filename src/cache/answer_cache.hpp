#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "cache_key.hpp"

class message_view;
class send_buffer;

// The replies the relay sent, kept for their TTL so that a repeated question
// is answered from memory. At most `entries` of them and `entries` KiB of
// their bytes, the least recently used out first; a hit allocates nothing.
//
//   kept at t    served at t+7: ID and question letters the client's, every
//   TTL 300      TTL 293 (OPT's, which holds flags, as it is); gone at t+300
class answer_cache {
  public:
    using clock = std::chrono::steady_clock;

    // How long past its TTL a kept answer may still be served stale (RFC 8767 4).
    static constexpr std::uint32_t STALE_FOR = 86400;
    // The TTL of a stale answer's records (RFC 8767 4 recommends 30).
    static constexpr std::uint32_t STALE_TTL = 30;

    // With `serve_stale`, an answer past its TTL is kept for serve_stale().
    answer_cache(std::size_t entries, std::uint32_t max_ttl, bool serve_stale);
    answer_cache(const answer_cache&) = delete;
    answer_cache& operator=(const answer_cache&) = delete;
    ~answer_cache();

    struct served {
        // Whole seconds since it was kept.
        std::uint32_t age;
        // Served as its header and question with TC set, as it did not fit.
        bool truncated;
    };

    // Writes the answer kept for `key` into `send`, replacing what it held, as
    // the reply to `query`: with its ID and its question's letter case (RFC
    // 4343), every TTL lowered by the seconds since it was kept; its header
    // and question alone with TC set when it is longer than `limit`. Nothing
    // when none is kept or it has expired.
    std::optional<served> serve(const cache_key& key, const message_view& query,
                                std::size_t limit, clock::time_point now, const send_buffer& send);
    // As serve(), for an answer that expired at most STALE_FOR ago, every TTL
    // STALE_TTL: what the client gets when the upstream fails.
    std::optional<served> serve_stale(const cache_key& key, const message_view& query,
                                      std::size_t limit, clock::time_point now,
                                      const send_buffer& send);
    // Keeps `reply`, the reply the relay sent to a query of `key`, when it may
    // be kept: NOERROR or NXDOMAIN, TC clear, its smallest TTL not 0; a
    // negative answer (NXDOMAIN, or NOERROR without answers) for its SOA's TTL
    // or minimum, the smaller (RFC 2308 5), and only with one; no answer
    // longer than the largest TTL.
    void keep(const cache_key& key, const message_view& reply, clock::time_point now);

    std::uint64_t hits() const { return _hits; }
    std::uint64_t misses() const { return _misses; }
    std::size_t size() const { return _count; }

  private:
    struct entry;
    static constexpr std::uint32_t NONE = 0xFFFFFFFF;

    std::uint32_t find(const cache_key& key) const;
    void write(const entry& e, const message_view& query, std::size_t limit,
               std::uint32_t age, std::optional<std::uint32_t> ttl, const send_buffer& send) const;
    void remove(std::uint32_t index);
    void to_front(std::uint32_t index);
    void unlink(std::uint32_t index);
    std::uint32_t& bucket_of(std::uint64_t hash);

    std::vector<entry> _entries;
    std::vector<std::uint32_t> _buckets;
    std::vector<std::uint32_t> _free;
    std::uint32_t _max_ttl;
    bool _serve_stale;
    std::size_t _budget;
    std::size_t _used = 0;
    std::size_t _count = 0;
    // The most recently used first.
    std::uint32_t _newest = NONE;
    std::uint32_t _oldest = NONE;
    std::uint64_t _hits = 0;
    std::uint64_t _misses = 0;
};
