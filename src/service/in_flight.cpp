/*
 * Carries forwarded queries through a fixed pool of slots, each with one upstream exchange at a
 * time. Starting a query opens a socket and sets a timer; after that, socket events move the
 * exchange on and timers resend or end it. Answered or failed, an exchange closes in finish, which
 * delivers the reply to its client and to any queries that joined it, then frees the slot. Events
 * and timers name a slot by a key that includes its generation, so those left from an earlier use
 * find nothing.
 */
#include "in_flight.hpp"

#include <algorithm>
#include <exception>

namespace {

// The retry time follows the round trips and how much they vary (RFC 6298
// 2), and is never less than this: a resolver answers from its cache in a
// millisecond, and a lost datagram must not cost more than a few.
constexpr std::chrono::milliseconds SHORTEST_RETRY{50};
// Until an answer has shown the round trip.
constexpr std::chrono::milliseconds FIRST_RETRY{250};
constexpr int MOST_RESENDS = 2;
// The low 16 bits of a key hold the slot's index, so indexes must stay below 65536.
constexpr int SLOT_BITS = 16;

}  // namespace

in_flight::in_flight(std::size_t limit, epoll_set& waits, relay& queries, reply_sink deliver)
    : _waits(waits),
      _queries(queries),
      _deliver(std::move(deliver)),
      _slots(limit),
      _response(std::make_unique<datagram>()) {
    _by_key.reserve(limit);
    // Pushed from the highest down, so that slot 0 is the first taken from the back.
    for (std::size_t i = limit; i-- > 0;) {
        _free.push_back(i);
    }
}

std::uint64_t in_flight::key_of(std::size_t index) const {
    // Slot 3 in generation 2 gives KEY_BIT | 0x20003. The 32-bit generation ends at bit 47, clear
    // of KEY_BIT.
    return KEY_BIT | std::uint64_t{_slots[index].generation} << SLOT_BITS | index;
}

in_flight::slot* in_flight::find(std::uint64_t key) {
    const std::size_t index = key & ((std::uint64_t{1} << SLOT_BITS) - 1);
    if (index >= _slots.size() || !_slots[index].open || key_of(index) != key) {
        return nullptr;
    }
    return &_slots[index];
}

in_flight::slot* in_flight::asking_for(const pending_exchange& exchange) {
    if (!exchange.key) {
        return nullptr;
    }
    const auto [first, last] = _by_key.equal_range(exchange.key->hash());
    for (auto it = first; it != last; ++it) {
        slot& s = _slots[it->second];
        // Different keys can share a hash, so the whole key is compared. An index stays in the map
        // only while its slot has a pending exchange with a key, which this dereference relies on.
        if (*s.pending->key == *exchange.key) {
            return &s;
        }
    }
    return nullptr;
}

void in_flight::start(const pending_exchange& exchange, const reply_route& route) {
    ++_taken;
    if (slot* asking = asking_for(exchange)) {
        joined& waits = asking->waiting.emplace_back(
            joined{{exchange.query.data(), exchange.query.data() + exchange.query.size()},
                   exchange, route});
        // The view still points into the caller's bytes; it is moved to the copy kept here,
        // because the query waits beyond this call.
        waits.pending.query = exchange.query.rebased(waits.query.data());
        return;
    }
    // The count of taken queries includes every open slot, so when full() was false before this
    // call a slot is free.
    const std::size_t index = _free.back();
    _free.pop_back();
    slot& s = _slots[index];
    s.open = true;
    s.query.assign(exchange.query.data(), exchange.query.data() + exchange.query.size());
    s.pending = exchange;
    s.pending->query = exchange.query.rebased(s.query.data());
    s.route = route;
    s.resends = 0;
    s.resend_at.reset();
    s.sent = clock::now();
    if (exchange.key) {
        _by_key.emplace(exchange.key->hash(), index);
    }
    try {
        if (exchange.client.via == transport::udp) {
            const udp_exchange& made =
                s.exchange.emplace<udp_exchange>(_queries.upstream(), s.pending->query);
            s.events = made.events();
            s.resend_at = s.sent + retry_time();
            _waits.add(made.fd(), s.events, key_of(index));
        } else {
            const tcp_exchange& made =
                s.exchange.emplace<tcp_exchange>(_queries.upstream(), s.pending->query);
            s.events = made.events();
            _waits.add(made.fd(), s.events, key_of(index));
        }
    } catch (const std::exception& e) {
        // This closes the slot and delivers the reply before start returns. Scheduling it
        // afterwards would read a pending exchange that is gone.
        fail(index, e.what());
        return;
    }
    schedule(index);
}

void in_flight::handle(std::uint64_t key) {
    slot* s = find(key);
    // Finished earlier in this turn.
    if (s == nullptr) {
        return;
    }
    const auto index = static_cast<std::size_t>(s - _slots.data());
    try {
        const auto response = std::visit(
            [&](auto& exchange) -> std::optional<message_view> {
                if constexpr (std::is_same_v<std::decay_t<decltype(exchange)>, std::monostate>) {
                    return std::nullopt;
                } else {
                    std::optional<message_view> taken = exchange.advance(*_response);
                    // The epoll set is told only when the exchange wants other events than before.
                    if (!taken && exchange.events() != s->events) {
                        s->events = exchange.events();
                        _waits.change(exchange.fd(), s->events, key);
                    }
                    return taken;
                }
            },
            s->exchange);
        if (!response) {
            return;
        }
        // After a resend nobody can tell which send the answer belongs to, so only an exchange
        // that was never resent gives a sample.
        if (s->resends == 0) {
            learn_round_trip(clock::now() - s->sent);
        }
        finish(index, _queries.complete(*s->pending, *response, clock::now()));
    } catch (const std::exception& e) {
        fail(index, e.what());
    }
}

void in_flight::expire(clock::time_point now) {
    while (!_timers.empty() && _timers.top().first <= now) {
        const auto [when, key] = _timers.top();
        _timers.pop();
        slot* s = find(key);
        // The heap cannot drop an entry from its middle, so finished exchanges leave theirs
        // behind. An entry counts only if its key still finds a slot whose next time is this one.
        if (s == nullptr || next_time(*s) != when) {
            continue;
        }
        const auto index = static_cast<std::size_t>(s - _slots.data());
        // The deadline wins when a retry falls on the same moment.
        if (when == s->pending->deadline) {
            const char* late = std::visit(
                [](const auto& exchange) {
                    if constexpr (std::is_same_v<std::decay_t<decltype(exchange)>,
                                                 std::monostate>) {
                        return "";
                    } else {
                        return exchange.late();
                    }
                },
                s->exchange);
            fail(index, late);
            continue;
        }
        resend(index, now);
    }
}

std::optional<in_flight::clock::time_point> in_flight::due() {
    while (!_timers.empty()) {
        const auto [when, key] = _timers.top();
        const slot* s = find(key);
        if (s != nullptr && next_time(*s) == when) {
            return when;
        }
        // Stale entries go here, so that the loop is not woken for an exchange that has ended.
        _timers.pop();
    }
    return std::nullopt;
}

std::size_t in_flight::stop() {
    // Read first, since each finish lowers it. It includes the joined queries.
    const std::size_t answered = _taken;
    for (std::size_t i = 0; i < _slots.size(); ++i) {
        if (_slots[i].open) {
            fail(i, "the relay is stopping");
        }
    }
    return answered;
}

in_flight::clock::time_point in_flight::next_time(const slot& s) const {
    return s.resend_at ? std::min(*s.resend_at, s.pending->deadline) : s.pending->deadline;
}

void in_flight::schedule(std::size_t index) {
    _timers.emplace(next_time(_slots[index]), key_of(index));
}

void in_flight::resend(std::size_t index, clock::time_point now) {
    slot& s = _slots[index];
    try {
        // Only a UDP exchange is given a resend time, so the variant holds one here.
        std::get<udp_exchange>(s.exchange).resend();
    } catch (const std::exception&) {
        // The first send went; its answer may still come before the deadline.
    }
    ++s.resends;
    // With a retry time that stays 250 ms, the resends go at 250 ms and, after a doubled wait, at
    // 750 ms. Then only the deadline is left.
    if (s.resends < MOST_RESENDS) {
        s.resend_at = now + retry_time() * (1 << s.resends);
    } else {
        s.resend_at.reset();
    }
    schedule(index);
}

void in_flight::finish(std::size_t index, std::span<const unsigned char> reply) {
    slot& s = _slots[index];
    _deliver({s.pending->client.via, s.route, reply});
    if (!s.waiting.empty()) {
        // The relay writes each joined reply where this one was.
        const std::vector<unsigned char> answered(reply.begin(), reply.end());
        for (const joined& w : s.waiting) {
            _deliver({w.pending.client.via, w.route,
                      _queries.answer_joined(w.pending, message_view(answered.data(), answered.size()))});
        }
    }
    // Several slots may stand under one hash, so the entry is picked by its index; erasing by hash
    // would drop the others too.
    if (s.pending->key) {
        const auto [first, last] = _by_key.equal_range(s.pending->key->hash());
        for (auto it = first; it != last; ++it) {
            if (it->second == index) {
                _by_key.erase(it);
                break;
            }
        }
    }
    // One for the exchange and one for each query that joined it, so this must come before the
    // list is cleared.
    _taken -= 1 + s.waiting.size();
    s.waiting.clear();
    // Closing the socket takes it out of the epoll set.
    s.exchange = std::monostate{};
    s.pending.reset();
    s.open = false;
    // From here the old key no longer matches, even once the slot is open again.
    ++s.generation;
    _free.push_back(index);
}

void in_flight::fail(std::size_t index, const char* why) {
    slot& s = _slots[index];
    finish(index, _queries.fail(*s.pending, {UPSTREAM_FAILED, why}, clock::now()));
}

void in_flight::learn_round_trip(clock::duration sample) {
    // RFC 6298 2.2 and 2.3: the smoothed round trip and its variation.
    if (!_round_trip) {
        // A first sample of 40 ms gives a variation of 20 ms and so a retry time of 120 ms.
        _round_trip = sample;
        _variation = sample / 2;
        return;
    }
    // Measured against the old round trip, before that moves. From 40 ms with a variation of 20
    // ms, a sample of 80 ms gives 45 ms and 25 ms, so a retry time of 145 ms.
    const clock::duration off = sample > *_round_trip ? sample - *_round_trip : *_round_trip - sample;
    _variation += (off - _variation) / 4;
    *_round_trip += (sample - *_round_trip) / 8;
}

in_flight::clock::duration in_flight::retry_time() const {
    if (!_round_trip) {
        return FIRST_RETRY;
    }
    return std::max<clock::duration>(SHORTEST_RETRY, *_round_trip + 4 * _variation);
}
