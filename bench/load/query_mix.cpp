#include "query_mix.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "dns_builder.hpp"

query_mix::query_mix(std::vector<bytes> pool) : _pool(std::move(pool)) {}

query_mix::query_mix(std::vector<bytes> pool, unsigned percent, std::size_t first,
                     std::uint32_t seed)
    : _pool(std::move(pool)),
      _mixed(true),
      _percent(percent),
      _first(std::min(first, _pool.size())),
      _draw(seed) {
    if (percent > 100 || (percent > 0 && first == 0)) {
        throw std::invalid_argument("a mix is <percent 0 to 100>:<names, at least 1>");
    }
}

bytes query_mix::next() {
    const std::uint64_t n = _count++;
    if (!_mixed) {
        return _pool[n % _pool.size()];
    }
    if (_draw() % 100 < _percent) {
        return _pool[_draw() % _first];
    }
    // Appended, not "u" + ...: GCC 12 at -O3 warns falsely (-Wrestrict) on that.
    const std::string unique = std::string("u").append(std::to_string(n)).append(".example");
    return dns::query(0, dns::name(unique), dns::A);
}
