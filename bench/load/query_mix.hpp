#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "bytes.hpp"

// The queries of a load run, with ID 0 for the client to write its own in:
// the query file's in turn, or a mix of repeated and unique names, as a
// household asks. In the mix, `percent` of the queries are drawn evenly from
// the file's first `first` queries, and the rest ask for a name asked no
// time before, u<n>.example, which the zone answers with its wildcard. The
// draws come from a seeded generator, so that a run repeats.
class query_mix {
  public:
    explicit query_mix(std::vector<bytes> pool);
    query_mix(std::vector<bytes> pool, unsigned percent, std::size_t first, std::uint32_t seed);

    bytes next();

  private:
    std::vector<bytes> _pool;
    bool _mixed = false;
    unsigned _percent = 0;
    std::size_t _first = 0;
    // std::mt19937's output is fixed by the standard: the same names on every machine.
    std::mt19937 _draw;
    std::uint64_t _count = 0;
};
