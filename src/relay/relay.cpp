/*
 * Takes each query through receive(), which settles it at once (dropped, answered locally or from
 * the cache, refused in a loop) or gives an exchange to forward; complete() or fail() later turns
 * that exchange into the reply. Replies are written into the one _send buffer and returned as a
 * span of it, so a reply must be used before the next call that writes one. Refusals go through
 * refuse(), which tries a stale answer before SERVFAIL. Drops share one rate limit, and the count
 * it holds back is written by the next drop or by report(), due when next_report() says.
 */
#include "relay.hpp"

#include <cstdint>
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

#include "adapted_reply.hpp"
#include "name_text.hpp"
#include "rebuild.hpp"
#include "response_check.hpp"
#include "servfail.hpp"
#include "upstream.hpp"
#include "vorn/std/logging.hpp"

namespace {

// report_drops() says "in the last second" in its text, so a change here needs a change there.
constexpr std::chrono::seconds DROP_LINES_EVERY{1};
constexpr const char* NOT_ALLOWED = "not an allowed client";

}  // namespace

relay::relay(relay_parts parts)
    : _parts(std::move(parts)),
      _drops(DROP_LINES_EVERY),
      _send(std::make_unique<send_buffer>()) {}

bool relay::admits(const peer& from) {
    if (_parts.clients.allows(from.address)) {
        return true;
    }
    ++counted(from).refused_connections;
    // No size marks this as a connection: drop() then leaves `dropped` alone, and only
    // refused_connections counts it.
    drop(NOT_ALLOWED, std::nullopt, from, clock::now());
    return false;
}

outcome relay::receive(const message_view& query, const peer& from, clock::time_point now) {
    ++counted(from).received;
    const outcome dropped{outcome::verdict::drop, {}, std::nullopt};
    // Where the kernel's address filter is off (a container's seccomp
    // policy refusing bpf()), this is what keeps the relay from being an
    // open resolver.
    if (!_parts.clients.allows(from.address)) {
        drop(NOT_ALLOWED, query.size(), from, now);
        return dropped;
    }
    // Comes before is_response(), whose QR bit is in the header. build_servfail() asserts a header
    // too, so an exchange must not be made from a query that has not passed here.
    if (!query.has_header()) {
        drop("too short for a DNS header", query.size(), from, now);
        return dropped;
    }
    // A response forwarded as a query would be answered, and two relays (or
    // a relay and any UDP echo) would bounce one datagram between them for ever.
    if (query.is_response()) {
        drop("QR is set, so it is a response", query.size(), from, now);
        return dropped;
    }
    loop_probe::change changed = loop_probe::change::none;
    // Asked before the local answer, the cache and the forward, so that a probe that came back
    // ends here and is not sent round once more. The ERROR line is written only when the state
    // changes, not for each probe.
    if (_loops.returned(query, changed)) {
        if (changed == loop_probe::change::loop_found) {
            VORN_LOG(ERROR,
                     "The upstream %s sends this relay's own probe back to it: a forwarding "
                     "loop; every query is answered SERVFAIL until it stops",
                     _parts.upstream.to_string().c_str());
        }
        // Counted here and not through drop(), so a returned probe writes no WARN line and uses up
        // none of the drops' rate limit.
        ++counted(from).dropped;
        return dropped;
    }
    VORN_LOG(INFO, "Bytes received: %d with %d questions", static_cast<int>(query.size()),
             static_cast<int>(query.qdcount()));
    // With BLOCK_ADS, a disallowed name never reaches the upstream.
    if (_parts.local && answer_locally(query, *_send, *_parts.local)) {
        ++counted(from).answered_locally;
        return {outcome::verdict::answer, written(), std::nullopt};
    }
    // Stays empty without a cache, or when the query gives no key; complete() then keeps nothing
    // and answer_stale() has nothing to look up.
    std::optional<cache_key> key;
    if (_parts.cache != nullptr) {
        key = cache_key::of(query);
        if (key && answer_from_cache(*key, query, from, now)) {
            return {outcome::verdict::answer, written(), std::nullopt};
        }
    }
    // Made before the loop check because refuse() needs an exchange as well. Local and kept
    // answers have already returned by now, so a loop stops only the queries that would have to be
    // forwarded.
    pending_exchange exchange{query, from, now + UPSTREAM_DEADLINE, key};
    // The client can ask another server at once.
    if (_loops.in_loop()) {
        // NOT_FORWARDED is not among the stages answer_stale() accepts, so this ends in SERVFAIL
        // even if an old answer is kept.
        return {outcome::verdict::answer,
                refuse(exchange,
                       {NOT_FORWARDED, "the upstream sends this relay's queries back to it, a "
                                       "forwarding loop"},
                       now),
                std::nullopt};
    }
    ++counted(from).forwarded;
    _loops.forwarded();
    return {outcome::verdict::forward, {}, exchange};
}

std::span<const unsigned char> relay::complete(const pending_exchange& exchange,
                                               const message_view& response,
                                               clock::time_point now) {
    VORN_LOG(INFO, "Bytes answered %d with %d answers", static_cast<int>(response.size()),
             static_cast<int>(response.ancount()));
    if (const response_fault fault = check_response(response); fault != response_fault::none) {
        // With TC set, a cut after the question is no fault to refuse: the client gets the header
        // and question and can ask again over TCP. This returns before keep(), so the cut reply
        // never enters the cache.
        if (cut_after_question(fault) && response.truncated()) {
            VORN_LOG(INFO,
                     "Truncated response cut inside its records: passing on its header and "
                     "question with TC set");
            write_truncated(response, *_send);
            return written();
        }
        return refuse(exchange, {MALFORMED_RESPONSE, describe(fault)}, now);
    }
    decoded_response decoded = decode_response(response);
    VORN_LOG(INFO, "DOMAIN: %s", escape_for_log(decoded.q()).c_str());
    name_decision decided = _parts.rewrite.decide(decoded.q());
    // Runs before filter_answers() because it may replace `decided` with the decision on an alias,
    // which the filter must then follow.
    if (_parts.cnames) {
        if (const auto reply = inspect_aliases(exchange, response, decoded.q(), decided, now)) {
            return *reply;
        }
    }
    const filter_result filtered = _parts.rewrite.filter_answers(decided, decoded.answers);
    if (filtered.misfit != nullptr) {
        return refuse(exchange, {MALFORMED_RESPONSE, filtered.misfit}, now);
    }
    // A rebuild that throws may leave part of a reply in _send; build_servfail() resets the buffer
    // before it writes. REPLY_TOO_LONG also rules out a stale answer, so SERVFAIL is certain here.
    try {
        write_rebuilt(response, decoded, *_send);
    } catch (const std::length_error& e) {
        return refuse(exchange, {REPLY_TOO_LONG, e.what()}, now);
    }
    // Keeps the reply as rebuilt, after the filter, so a later hit is served without deciding the
    // name again. Refusals, truncated replies and local answers given for an alias have returned
    // above and are not kept.
    if (_parts.cache != nullptr && exchange.key) {
        _parts.cache->keep(*exchange.key, message_view(_send->data(), _send->size()), now);
    }
    // One per reply, however many of its addresses were replaced, and only once the rebuild has
    // succeeded.
    counted(exchange.client).rewritten += filtered.rewritten ? 1 : 0;
    return written();
}

std::optional<std::span<const unsigned char>> relay::inspect_aliases(
    const pending_exchange& exchange, const message_view& response, const std::string& question,
    name_decision& decided, clock::time_point now) {
    alias_finding found = _parts.cnames->inspect(response, question, decided);
    if (found.malformed != nullptr) {
        return refuse(exchange, {MALFORMED_RESPONSE, found.malformed}, now);
    }
    if (!found.decided) {
        return std::nullopt;
    }
    // Stored for the caller before the local answer is tried: if there is none, complete() goes on
    // and filters the addresses by this decision.
    decided = std::move(*found.decided);
    // The client gets what a query for the disallowed name would have got.
    if (_parts.local && answer_in_place(exchange.query, *_send, *_parts.local, decided)) {
        // receive() has already counted this query as forwarded, so it appears under both counts.
        ++counted(exchange.client).answered_locally;
        return written();
    }
    return std::nullopt;
}

std::span<const unsigned char> relay::fail(const pending_exchange& exchange, const refusal& why,
                                          clock::time_point now) {
    return refuse(exchange, why, now);
}

std::span<const unsigned char> relay::refuse(const pending_exchange& exchange,
                                             const refusal& why, clock::time_point now) {
    // A stale answer is already written to _send when this is true, and the query then counts as
    // stale, not as servfail.
    if (answer_stale(exchange, why, now)) {
        return written();
    }
    ++counted(exchange.client).servfail;
    VORN_LOG(WARN, "SERVFAIL to %s: %s: %s", describe(exchange.client).c_str(), why.stage,
             why.fault.c_str());
    build_servfail(exchange.query, *_send);
    return written();
}

namespace {

// The most a reply may hold: over UDP what the query allows, over TCP a whole message.
std::size_t reply_limit(const cache_key& key, const peer& from) {
    return from.via == transport::udp ? key.udp_limit() : DATAGRAM_CAPACITY;
}

}  // namespace

bool relay::answer_from_cache(const cache_key& key, const message_view& query, const peer& from,
                              clock::time_point now) {
    const auto served = _parts.cache->serve(key, query, reply_limit(key, from), now, *_send);
    if (!served) {
        return false;
    }
    // A reply cut down to its header and question counts as well; a miss counts nothing, and
    // receive() goes on towards the upstream.
    ++counted(from).from_cache;
    if (served->truncated) {
        VORN_LOG(INFO, "Answered from the cache, kept %d s ago: its header and question with TC "
                 "set, as it does not fit", static_cast<int>(served->age));
    } else {
        VORN_LOG(INFO, "Answered from the cache, kept %d s ago", static_cast<int>(served->age));
    }
    return true;
}

// `joined.key` must be set, as it is dereferenced for the limit. That limit is the joined client's
// own: it may take less over UDP than the client whose reply this was, or have asked over TCP.
std::span<const unsigned char> relay::answer_joined(const pending_exchange& joined,
                                                    const message_view& reply) {
    ++counted(joined.client).from_cache;
    write_adapted(reply, joined.query, reply_limit(*joined.key, joined.client), *_send);
    VORN_LOG(INFO, "Answered as the same question asked for another client");
    return written();
}

// Stages are compared by address, so a refusal must name the constants of refusal.hpp; the same
// text written elsewhere would not match and would get no stale answer.
bool relay::answer_stale(const pending_exchange& exchange, const refusal& why,
                         clock::time_point now) {
    // Only for what the upstream did: not a reply of its that would not fit
    // the relay's, nor a loop.
    if (_parts.cache == nullptr || !exchange.key ||
        (why.stage != UPSTREAM_FAILED && why.stage != MALFORMED_RESPONSE)) {
        return false;
    }
    const auto served = _parts.cache->serve_stale(*exchange.key, exchange.query,
                                                  reply_limit(*exchange.key, exchange.client),
                                                  now, *_send);
    if (!served) {
        return false;
    }
    ++counted(exchange.client).stale;
    VORN_LOG(WARN, "Stale answer to %s, kept %d s ago, in place of SERVFAIL: %s: %s",
             describe(exchange.client).c_str(), static_cast<int>(served->age), why.stage,
             why.fault.c_str());
    return true;
}

// Counts the message as received itself, since such a message does not go through receive().
void relay::ignore(const char* why, std::size_t size, const peer& from) {
    ++counted(from).received;
    drop(why, size, from, clock::now());
}

void relay::drop(const char* why, std::optional<std::size_t> size, const peer& from,
                 clock::time_point now) {
    // Counted before the rate limit is asked, so the total includes drops whose line is held back.
    if (size) {
        ++counted(from).dropped;
    }
    // The old count is written before this drop is judged. With drops at 0, 0.5 and 1.2 s, the
    // first is written and the second held; the third writes "1 more", which opens a period until
    // 2.2 s, and is itself held.
    report_drops(now);
    if (!_drops.admit(now)) {
        return;
    }
    if (size) {
        VORN_LOG(WARN, "Ignoring %d bytes from %s: %s", static_cast<int>(*size),
                 describe(from).c_str(), why);
    } else {
        VORN_LOG(WARN, "Ignoring a connection from %s: %s", describe(from).c_str(), why);
    }
}

void relay::report(clock::time_point now) {
    report_drops(now);
    // The relay calls settle() only here, so the end of a loop goes unnoticed, and queries stay
    // refused, until report() runs.
    if (_loops.settle(now) == loop_probe::change::loop_over) {
        VORN_LOG(WARN, "The upstream %s no longer sends this relay's probe back: forwarding again",
                 _parts.upstream.to_string().c_str());
    }
}

std::optional<relay::clock::time_point> relay::next_report() const {
    const auto drops = _drops.due();
    const auto probe = _loops.next_time();
    // With one time missing, the other is given, or none if both are; only two real times can be
    // compared.
    if (!drops || !probe) {
        return drops ? drops : probe;
    }
    return std::min(*drops, *probe);
}

void relay::report_drops(clock::time_point now) {
    // take_held() gives 0 both when nothing is held and when the period is still running, so
    // neither writes a line.
    if (const std::uint64_t held = _drops.take_held(now)) {
        VORN_LOG(WARN, "Ignored %d more messages in the last second", static_cast<int>(held));
    }
}
