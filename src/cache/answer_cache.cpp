/*
 * Keeps replies in a fixed array of slots and answers repeated questions from them. A slot in use
 * is on two lists linked by index, its hash bucket's chain and the recency list, while a free one
 * waits on a stack. keep() checks a reply, evicts from the old end until a slot and enough bytes
 * are free, and links the copy into both lists. serve() finds it by key, moves it to the front and
 * has write() lower the TTLs. An expired entry it meets is dropped, unless the cache was built to
 * leave it for serve_stale().
 */
#include "answer_cache.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "adapted_reply.hpp"
#include "message_view.hpp"
#include "record_cursor.hpp"
#include "send_buffer.hpp"
#include "tavrin_dns/constants.hpp"

namespace {

// RFC 1035 3.2.2; RFC 6891 6.1.2.
constexpr std::uint16_t TYPE_SOA = 6;
constexpr std::uint16_t TYPE_OPT = 41;
constexpr std::uint8_t RCODE_NOERROR = 0;
constexpr std::size_t BYTES_AN_ENTRY = 1024;

// Network byte order, whatever the host's: 293 is written as 0, 0, 1, 37.
void put_u32(unsigned char* at, std::uint32_t value) {
    at[0] = static_cast<unsigned char>(value >> 24);
    at[1] = static_cast<unsigned char>(value >> 16);
    at[2] = static_cast<unsigned char>(value >> 8);
    at[3] = static_cast<unsigned char>(value);
}

std::uint32_t get_u32(const unsigned char* at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
           at[3];
}

// RFC 2181 8: a TTL with its top bit set counts as 0.
std::uint32_t ttl_of(const record_ref& r) {
    return (r.ttl & 0x80000000U) != 0 ? 0 : r.ttl;
}

// How long a reply may be kept, if it may be.
std::optional<std::uint32_t> lifetime_of(const message_view& reply) {
    const std::uint8_t rcode = reply.data()[RCODE_AT] & RCODE_MASK;
    if (!reply.single_question() || reply.truncated() ||
        (rcode != RCODE_NOERROR && rcode != RCODE_NXDOMAIN)) {
        return std::nullopt;
    }
    // NOERROR without answers counts as negative too; both kinds are timed by the SOA in the
    // authority section, not by the smallest TTL.
    const bool negative = rcode == RCODE_NXDOMAIN || reply.ancount() == 0;
    std::optional<std::uint32_t> smallest;
    std::optional<std::uint32_t> soa;
    record_cursor records(reply);
    while (const auto r = records.next()) {
        // An OPT record's TTL field holds flags; with none set it would read as 0 and keep the
        // reply out of the cache.
        if (r->type == TYPE_OPT) {
            continue;
        }
        const std::uint32_t ttl = ttl_of(*r);
        smallest = std::min(smallest.value_or(ttl), ttl);
        // The SOA's MINIMUM closes its RDATA; two names of a byte at least go before.
        if (negative && r->in == record_ref::section::authority && r->type == TYPE_SOA &&
            r->rdlength >= 2 + 20 && !soa) {
            // An SOA with TTL 3600 and MINIMUM 900 gives 900; the first SOA that qualifies
            // decides.
            soa = std::min(ttl, get_u32(reply.data() + r->rdata + r->rdlength - 4));
        }
    }
    if (records.failed() || (negative ? !soa : !smallest)) {
        return std::nullopt;
    }
    return negative ? *soa : *smallest;
}

}  // namespace

// A kept reply: the bytes the relay sent, its TTLs as they came, in one
// allocation; a hit reads where they lie from the records themselves.
struct answer_cache::entry {
    std::unique_ptr<unsigned char[]> data;
    // Lets remove() find the bucket without the key.
    std::uint64_t hash = 0;
    clock::time_point kept;
    std::uint32_t lifetime = 0;
    // Links are slot indexes, with NONE at the end of a list.
    std::uint32_t bucket_next = NONE;
    std::uint32_t newer = NONE;
    std::uint32_t older = NONE;
    // remove() gives this many bytes back to the budget, so it must equal what was allocated.
    std::uint16_t size = 0;
    std::uint16_t qtype = 0;
    std::uint16_t qclass = 0;
    std::uint8_t flags = 0;
    std::uint8_t name_size = 0;
};

// The bucket count is a power of two, at least 8, so that a mask can pick one: 100 entries get 128
// buckets and a budget of 102400 bytes. Slots go on the free stack in reverse, so slot 0 is taken
// first.
answer_cache::answer_cache(std::size_t entries, std::uint32_t max_ttl, bool serve_stale)
    : _entries(entries),
      _buckets(std::bit_ceil(std::max<std::size_t>(entries, 8)), NONE),
      _max_ttl(max_ttl),
      _serve_stale(serve_stale),
      _budget(entries * BYTES_AN_ENTRY) {
    _free.reserve(entries);
    for (std::size_t i = entries; i-- > 0;) {
        _free.push_back(static_cast<std::uint32_t>(i));
    }
}

// Defined here, where entry is a complete type, as destroying the vector of them needs.
answer_cache::~answer_cache() = default;

std::uint32_t& answer_cache::bucket_of(std::uint64_t hash) {
    return _buckets[hash & (_buckets.size() - 1)];
}

// Compares the stored hash first, then the question inside the kept bytes, so that questions with
// equal hashes are told apart. Age plays no part: expired entries are found too, and the callers
// judge them.
std::uint32_t answer_cache::find(const cache_key& key) const {
    for (std::uint32_t i = _buckets[key.hash() & (_buckets.size() - 1)]; i != NONE;
         i = _entries[i].bucket_next) {
        const entry& e = _entries[i];
        if (e.hash == key.hash() &&
            key.matches(e.data.get() + DNS_HEADER_END, e.name_size, e.qtype, e.qclass, e.flags)) {
            return i;
        }
    }
    return NONE;
}

std::optional<answer_cache::served> answer_cache::serve(const cache_key& key,
                                                        const message_view& query,
                                                        std::size_t limit, clock::time_point now,
                                                        const send_buffer& send) {
    const std::uint32_t index = find(key);
    if (index == NONE) {
        ++_misses;
        return std::nullopt;
    }
    entry& e = _entries[index];
    const auto age = static_cast<std::uint32_t>(
        std::chrono::floor<std::chrono::seconds>(now - e.kept).count());
    // A lifetime of 300 serves ages 0 to 299.
    if (age >= e.lifetime) {
        ++_misses;
        if (!_serve_stale) {
            remove(index);
        }
        return std::nullopt;
    }
    ++_hits;
    to_front(index);
    write(e, query, limit, age, std::nullopt, send);
    return served{age, e.size > limit};
}

// Leaves the counters and the recency order alone, so a stale answer does not shield its entry
// from eviction. With a lifetime of 300, ages 300 to 86700 are served, and an older entry is
// removed.
std::optional<answer_cache::served> answer_cache::serve_stale(const cache_key& key,
                                                              const message_view& query,
                                                              std::size_t limit,
                                                              clock::time_point now,
                                                              const send_buffer& send) {
    const std::uint32_t index = find(key);
    if (index == NONE) {
        return std::nullopt;
    }
    const entry& e = _entries[index];
    const auto age = static_cast<std::uint32_t>(
        std::chrono::floor<std::chrono::seconds>(now - e.kept).count());
    // Must come before the subtraction below, which would wrap for an entry still fresh.
    if (age < e.lifetime) {
        return std::nullopt;
    }
    if (age - e.lifetime > STALE_FOR) {
        remove(index);
        return std::nullopt;
    }
    write(e, query, limit, age, STALE_TTL, send);
    return served{age, e.size > limit};
}

// Without `ttl`, a record counts down from its own TTL capped at _max_ttl: with a cap of 3600, one
// of 86400 goes out at age 100 as 3500. The kept bytes stay as they are, so the next hit again
// starts from the original TTLs.
void answer_cache::write(const entry& e, const message_view& query, std::size_t limit,
                         std::uint32_t age, std::optional<std::uint32_t> ttl,
                         const send_buffer& send) const {
    const message_view kept(e.data.get(), e.size);
    if (write_adapted(kept, query, limit, send)) {
        return;
    }
    // The written reply lies as the kept one does; only its TTLs change.
    unsigned char* out = send.data();
    record_cursor records(kept);
    while (const auto r = records.next()) {
        if (r->type != TYPE_OPT) {
            const std::uint32_t was = std::min(ttl_of(*r), _max_ttl);
            // In a negative reply another record may have a shorter TTL than the SOA gave the
            // entry; it stops at 0 rather than wrapping.
            put_u32(out + r->ttl_at(), ttl.value_or(was > age ? was - age : 0));
        }
    }
}

// A reply that may not be kept returns before the old entry is touched, so an upstream's error
// reply does not displace an answer that serve_stale() may still need.
void answer_cache::keep(const cache_key& key, const message_view& reply, clock::time_point now) {
    if (_entries.empty()) {
        return;
    }
    const std::optional<std::uint32_t> kept_for = lifetime_of(reply);
    if (!kept_for) {
        return;
    }
    const std::uint32_t lifetime = std::min(*kept_for, _max_ttl);
    const std::size_t bytes = reply.size();
    if (lifetime == 0 || bytes > _budget) {
        return;
    }
    // One entry a key: a second would hide the older one in the chain, where it would still hold a
    // slot and bytes.
    if (const std::uint32_t old = find(key); old != NONE) {
        remove(old);
    }
    // Cannot run past the end of the list: once nothing is kept, all slots are free and `bytes`
    // fits the whole budget, as the checks above made sure.
    while (_free.empty() || _used + bytes > _budget) {
        remove(_oldest);
    }
    const std::uint32_t index = _free.back();
    _free.pop_back();
    entry& e = _entries[index];
    e.data = std::make_unique_for_overwrite<unsigned char[]>(bytes);
    std::memcpy(e.data.get(), reply.data(), bytes);
    e.hash = key.hash();
    e.kept = now;
    e.lifetime = lifetime;
    e.size = static_cast<std::uint16_t>(bytes);
    e.qtype = key.qtype();
    e.qclass = key.qclass();
    e.flags = key.flags();
    e.name_size = static_cast<std::uint8_t>(reply.first_question()->name_size());
    std::uint32_t& head = bucket_of(e.hash);
    e.bucket_next = head;
    head = index;
    e.older = _newest;
    e.newer = NONE;
    if (_newest != NONE) {
        _entries[_newest].newer = index;
    }
    _newest = index;
    if (_oldest == NONE) {
        _oldest = index;
    }
    _used += bytes;
    ++_count;
}

// The loop walks the links rather than the entries, so a bucket's head and a link in mid-chain are
// rewritten by the same assignment. It relies on e.hash still being the one the slot was filed
// under.
void answer_cache::remove(std::uint32_t index) {
    entry& e = _entries[index];
    for (std::uint32_t* link = &bucket_of(e.hash); *link != NONE;
         link = &_entries[*link].bucket_next) {
        if (*link == index) {
            *link = e.bucket_next;
            break;
        }
    }
    unlink(index);
    _used -= e.size;
    e.data.reset();
    --_count;
    _free.push_back(index);
}

// Joins the two neighbours; at an end of the list, _newest or _oldest moves instead. The bucket
// chain is not touched, so to_front() can use this on an entry that stays findable.
void answer_cache::unlink(std::uint32_t index) {
    entry& e = _entries[index];
    (e.newer != NONE ? _entries[e.newer].older : _newest) = e.older;
    (e.older != NONE ? _entries[e.older].newer : _oldest) = e.newer;
    e.newer = e.older = NONE;
}

void answer_cache::to_front(std::uint32_t index) {
    if (_newest == index) {
        return;
    }
    unlink(index);
    entry& e = _entries[index];
    e.older = _newest;
    if (_newest != NONE) {
        _entries[_newest].newer = index;
    }
    _newest = index;
    if (_oldest == NONE) {
        _oldest = index;
    }
}
