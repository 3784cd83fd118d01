#include "loop_guard.hpp"

#include <string_view>

namespace {

// A query can wait behind others whose exchanges time out before the relay
// reads it; a source port comes back to another program only after a while.
constexpr std::chrono::seconds OWN_SOURCE_KEPT{30};
// The other relay forwards at once, and this one reads it once its own
// exchange is over, within the 2 s deadline: the forward's twin is older by
// then. A client at the upstream's address that repeats a query byte for
// byte (its ID too) only later is served.
constexpr std::chrono::seconds TWIN_KEPT{4};
// Bounds the memory under a flood; a loop shows within a few queries.
constexpr std::size_t MOST_KEPT = 4096;

std::uint64_t hash_of(const unsigned char* query, std::size_t size) {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(query), size));
}

// The exchange socket is bound to the wildcard, so its local address says
// nothing of the address its datagrams carry: the port and the query do.
std::uint64_t hash_of(std::uint64_t query, unsigned short port) {
    return query ^ (std::uint64_t{port} * 0x9E3779B97F4A7C15u);
}

// Removes one entry of `key` that ended `ended`.
void erase(std::unordered_multimap<std::uint64_t, loop_guard::clock::time_point>& map,
           std::uint64_t key, loop_guard::clock::time_point ended) {
    const auto [first, last] = map.equal_range(key);
    for (auto it = first; it != last; ++it) {
        if (it->second == ended) {
            map.erase(it);
            return;
        }
    }
}

bool any_since(const std::unordered_multimap<std::uint64_t, loop_guard::clock::time_point>& map,
               std::uint64_t key, loop_guard::clock::time_point since) {
    const auto [first, last] = map.equal_range(key);
    for (auto it = first; it != last; ++it) {
        if (it->second >= since) {
            return true;
        }
    }
    return false;
}

}  // namespace

void loop_guard::exchanged(const unsigned char* query, std::size_t size,
                           const exchange_source& source, clock::time_point ended) {
    forget_before(ended - OWN_SOURCE_KEPT);
    if (_order.size() == MOST_KEPT) {
        forget_oldest();
    }
    const std::uint64_t q = hash_of(query, size);
    const std::uint64_t sent = hash_of(q, source.port);
    _order.push_back({q, sent, ended});
    _by_query.emplace(q, ended);
    _by_sent.emplace(sent, ended);
}

bool loop_guard::returned(const peer& from, const unsigned char* query, std::size_t size,
                          clock::time_point now) {
    if (_order.empty()) {
        return false;
    }
    forget_before(now - OWN_SOURCE_KEPT);
    const std::uint64_t q = hash_of(query, size);
    if (_by_sent.count(hash_of(q, from.port)) != 0) {
        return true;
    }
    return from.address == _upstream && !_upstream.is_loopback() &&
           any_since(_by_query, q, now - TWIN_KEPT);
}

void loop_guard::forget_before(clock::time_point oldest) {
    while (!_order.empty() && _order.front().ended < oldest) {
        forget_oldest();
    }
}

void loop_guard::forget_oldest() {
    const exchange& e = _order.front();
    erase(_by_query, e.query, e.ended);
    erase(_by_sent, e.sent, e.ended);
    _order.pop_front();
}
