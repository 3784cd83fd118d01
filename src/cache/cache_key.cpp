/*
 * Builds a lookup key from a query and compares it with a stored question. of() turns away what is
 * not a plain single question, folds the name, gathers type, class and flags, reads the OPT record
 * and hashes the result last. matches() then settles what an equal hash leaves open.
 */
#include "cache_key.hpp"

#include <algorithm>

#include "message_view.hpp"
#include "name_text.hpp"
#include "record_cursor.hpp"
#include "tavrin_dns/constants.hpp"

namespace {

// RFC 6891 6.1.3: the OPT record's TTL holds the extended flags, DO the top one.
constexpr std::uint16_t TYPE_OPT = 41;
constexpr std::uint32_t FLAG_DO = 0x8000;
constexpr std::size_t LEAST_UDP_LIMIT = 512;

// Each has a bit of its own, as they share one byte that is hashed and compared whole.
enum : std::uint8_t { RD = 1, CD = 2, DO = 4, EDNS = 8 };

// The XOR comes before the multiply, the FNV-1a order. Passing one run's result as `hash`
// continues it over more bytes, as of() does for the name and then the fixed fields.
std::uint64_t fnv(const unsigned char* data, std::size_t size, std::uint64_t hash) {
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * 0x100000001b3ULL;
    }
    return hash;
}

}  // namespace

std::optional<cache_key> cache_key::of(const message_view& query) {
    // The length is checked before it is narrowed to a byte and the name copied into a fixed
    // array.
    if ((query.flags() & (FLAG_QR | FLAG_OPCODE)) != 0 || !query.single_question() ||
        query.first_question()->name_size() > MAX_NAME) {
        return std::nullopt;
    }
    const question_ref& asked = *query.first_question();
    cache_key key;
    key._name_size = static_cast<std::uint8_t>(asked.name_size());
    std::transform(query.data() + DNS_HEADER_END, query.data() + DNS_HEADER_END + key._name_size,
                   key._name.begin(), fold_case);
    key._qtype = asked.qtype;
    key._qclass = asked.qclass;
    key._flags = static_cast<std::uint8_t>(((query.flags() & FLAG_RD) != 0 ? RD : 0) |
                                           ((query.data()[RCODE_AT] & FLAG_CD) != 0 ? CD : 0));
    record_cursor records(query);
    while (const auto r = records.next()) {
        if (r->in == record_ref::section::additional && r->type == TYPE_OPT) {
            key._flags |= EDNS | ((r->ttl & FLAG_DO) != 0 ? DO : 0);
            // An OPT record's class field holds the sender's UDP size: 1232 is taken as it is, 100
            // is raised to 512. The limit stays out of the hash, so clients with different limits
            // share an entry.
            key._udp_limit = std::max<std::size_t>(LEAST_UDP_LIMIT, r->klass);
        }
    }
    if (records.failed()) {
        return std::nullopt;
    }
    const unsigned char fixed[5] = {static_cast<unsigned char>(key._qtype >> 8),
                                    static_cast<unsigned char>(key._qtype),
                                    static_cast<unsigned char>(key._qclass >> 8),
                                    static_cast<unsigned char>(key._qclass), key._flags};
    key._hash = fnv(fixed, sizeof fixed, fnv(key._name.data(), key._name_size, 0xcbf29ce484222325ULL));
    return key;
}

// Only `name` is folded, as _name already is. The sizes are compared first, which keeps std::equal
// within both names.
bool cache_key::matches(const unsigned char* name, std::size_t size, std::uint16_t qtype,
                        std::uint16_t qclass, std::uint8_t flags) const {
    return size == _name_size && qtype == _qtype && qclass == _qclass && flags == _flags &&
           std::equal(name, name + size, _name.begin(),
                      [](unsigned char a, unsigned char b) { return fold_case(a) == b; });
}

bool cache_key::operator==(const cache_key& other) const {
    return _hash == other._hash && matches(other._name.data(), other._name_size, other._qtype,
                                           other._qclass, other._flags);
}
