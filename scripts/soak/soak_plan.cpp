/*
 * Generates the soak's DNS queries, the upstream's responses and the faults applied to them, all
 * from seeded pseudo-random numbers. plan_for first has response_for build a proper response and
 * then decides whether to send, delay, damage or withhold it. Both seed their generators from the
 * query's bytes, so whoever holds a query can work out its plan again without exchanging any
 * state. taken reads such a plan from the receiving side and picks the datagram that counts as the
 * reply, while make_datagram draws client traffic from a generator that its caller owns.
 */
#include "soak_plan.hpp"

#include <array>
#include <string>

namespace soak {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t HEADER = 12;
constexpr std::uint16_t TYPE_A = 1;
constexpr std::uint16_t TYPE_CNAME = 5;
constexpr std::uint16_t TYPE_SOA = 6;
constexpr std::uint16_t TYPE_AAAA = 28;
constexpr std::uint16_t TYPE_OPT = 41;
// The two top bits mark a compression pointer and the rest is offset 12, where the question's name
// starts right after the header.
constexpr std::uint16_t POINTER_TO_QUESTION = 0xC00C;
constexpr unsigned char RCODE_FORMERR = 1;
constexpr unsigned char RCODE_NXDOMAIN = 3;

// Names the client asks for: some disallowed (in any letter case, as a
// suffix, in the middle), some that only look alike.
const std::array<std::string, 14> NAMES{"example.com",
                                        "www.example.org",
                                        "ads.test",
                                        "x.ads.test",
                                        "ADS.Test",
                                        "www.blocked.example",
                                        "blocked.example.net",
                                        "tracking.invalid",
                                        "a.b.tracking.invalid",
                                        "ads.tes",
                                        "adstest.example",
                                        "blocked-example.com",
                                        "mail.example.net",
                                        "tracking.invalid.example"};
// TYPE_A is listed three times to be drawn three times in five. The last entry has no branch of
// its own in put_answers and so leads to the NXDOMAIN answer.
const std::array<std::uint16_t, 5> QTYPES{TYPE_A, TYPE_A, TYPE_A, TYPE_AAAA, 15};

std::uint64_t hash(const bytes& data) {
    // FNV-1a.
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char byte : data) {
        h = (h ^ byte) * 1099511628211ull;
    }
    return h;
}

// Appends in network byte order, high byte first: 0x04D0 becomes 04 D0.
void put16(bytes& out, std::uint16_t value) {
    out.push_back(static_cast<unsigned char>(value >> 8));
    out.push_back(static_cast<unsigned char>(value));
}

void put32(bytes& out, std::uint32_t value) {
    put16(out, static_cast<std::uint16_t>(value >> 16));
    put16(out, static_cast<std::uint16_t>(value));
}

// Overwrites two bytes in place, so at + 1 must already lie inside the buffer.
void set16(bytes& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<unsigned char>(value >> 8);
    out[at + 1] = static_cast<unsigned char>(value);
}

std::uint16_t get16(const bytes& in, std::size_t at) {
    return static_cast<std::uint16_t>(in[at] << 8 | in[at + 1]);
}

// Writes length-prefixed labels and a closing zero: "ads.test" becomes 3 ads 4 test 0, ten bytes.
// A label must stay below 64 characters, as larger length bytes would read as compression
// pointers.
void put_name(bytes& out, const std::string& name) {
    std::size_t start = 0;
    while (start < name.size()) {
        std::size_t end = name.find('.', start);
        end = end == std::string::npos ? name.size() : end;
        out.push_back(static_cast<unsigned char>(end - start));
        out.insert(out.end(), name.begin() + static_cast<std::ptrdiff_t>(start),
                   name.begin() + static_cast<std::ptrdiff_t>(end));
        start = end + 1;
    }
    out.push_back(0);
}

// Owner pointer, TYPE, CLASS IN, TTL, RDLENGTH, RDATA.
void put_record(bytes& out, std::uint16_t owner, std::uint16_t type, std::uint32_t ttl,
                const bytes& rdata) {
    put16(out, owner);
    put16(out, type);
    put16(out, 1);
    put32(out, ttl);
    // The length field has 16 bits, so rdata must not exceed 65535 bytes.
    put16(out, static_cast<std::uint16_t>(rdata.size()));
    out.insert(out.end(), rdata.begin(), rdata.end());
}

// RFC 6891 6.1.2: root owner, the payload size in CLASS.
void put_opt(bytes& out) {
    out.push_back(0);
    put16(out, TYPE_OPT);
    put16(out, 1232);
    put32(out, 0);
    put16(out, 0);
}

bytes random_bytes(rng& random, std::size_t size) {
    bytes out(size);
    for (unsigned char& byte : out) {
        byte = static_cast<unsigned char>(random.next());
    }
    return out;
}

bytes with_other_id(bytes response) {
    // XOR with a nonzero value always changes the ID. The parameter is a copy, so the caller's
    // response stays intact; it must not be empty.
    response[0] ^= 0x5A;
    return response;
}

// The answer section for a question of `qtype`, and the response code.
unsigned char put_answers(bytes& out, std::uint16_t qtype, rng& random, std::uint16_t& ancount,
                          std::uint16_t& nscount) {
    const auto ttl = static_cast<std::uint32_t>(random.below(86400));
    if (qtype == TYPE_A) {
        std::uint16_t owner = POINTER_TO_QUESTION;
        if (random.below(4) == 0) {
            // A CNAME to "cdn." and the question name; the addresses belong to it.
            owner = static_cast<std::uint16_t>(0xC000 | (out.size() + 12));
            put_record(out, POINTER_TO_QUESTION, TYPE_CNAME, ttl, {3, 'c', 'd', 'n', 0xC0, 0x0C});
            ++ancount;
        }
        // Adds one to three addresses and counts them on top of a CNAME already counted.
        for (auto n = 1 + random.below(3); n > 0; --n, ++ancount) {
            put_record(out, owner, TYPE_A, ttl, random_bytes(random, 4));
        }
        return 0;
    }
    if (qtype == TYPE_AAAA) {
        put_record(out, POINTER_TO_QUESTION, TYPE_AAAA, ttl, random_bytes(random, 16));
        ++ancount;
        return 0;
    }
    // Two names, "ns" and "host", each completed by a pointer to the question's name, followed by
    // the five 32-bit numbers that end an SOA record.
    bytes soa{2, 'n', 's', 0xC0, 0x0C, 4, 'h', 'o', 's', 't', 0xC0, 0x0C};
    for (int i = 0; i < 5; ++i) {
        put32(soa, static_cast<std::uint32_t>(random.next()));
    }
    put_record(out, POINTER_TO_QUESTION, TYPE_SOA, ttl, soa);
    // The SOA goes into the authority section, so a negative answer leaves ancount at 0.
    ++nscount;
    return RCODE_NXDOMAIN;
}

}  // namespace

// SplitMix64: the state only advances by a constant and the mixing works on a copy, so equal seeds
// give equal sequences.
std::uint64_t rng::next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The enumerator's value is the index, so the names must stay in the order of the enumeration.
const char* name(fault kind) {
    static constexpr std::array<const char*, FAULT_KINDS> names{
        "none",        "duplicate", "stray_first", "truncate",   "random_bytes", "wrong_counts",
        "delay_short", "drop",      "wrong_id",    "delay_past", "runt"};
    return names[static_cast<std::size_t>(kind)];
}

const char* name(datagram_kind kind) {
    static constexpr std::array<const char*, DATAGRAM_KINDS> names{"valid", "runt", "garbage"};
    return names[static_cast<std::size_t>(kind)];
}

// Needs a query of at least 12 bytes, because header fields up to offset 11 are read unchecked.
// The mask 0x79 keeps the opcode and RD and drops AA and TC, so a second flag byte pair of 01 00
// comes back as 81 80.
bytes response_for(const bytes& query) {
    // ID; QR, opcode and RD from the query; RA.
    bytes out{query[0], query[1], static_cast<unsigned char>(0x80 | (query[2] & 0x79)), 0x80};
    const bytes question = reply_model::plain_question(query);
    // Without exactly one usable question the reply is a bare 12-byte header with FORMERR, its
    // four counts zero.
    if (question.empty() || get16(query, 4) != 1) {
        out[3] |= RCODE_FORMERR;
        out.resize(HEADER, 0);
        return out;
    }
    out.resize(HEADER, 0);
    out.insert(out.end(), question.begin(), question.end());
    // Seeded from the question without the ID, so the same question gets the same records whatever
    // its ID.
    rng random(hash(question));
    std::uint16_t ancount = 0;
    std::uint16_t nscount = 0;
    // A question ends in two bytes of type and two of class, so the type sits 4 bytes before the
    // end. The response code is ORed in to keep the RA bit.
    out[3] |= put_answers(out, get16(question, question.size() - 4), random, ancount, nscount);
    const bool edns = get16(query, 10) != 0;
    if (edns) {
        put_opt(out);
    }
    // The counts are filled in last because put_answers decides how many records there are.
    set16(out, 4, 1);
    set16(out, 6, ancount);
    set16(out, 8, nscount);
    set16(out, 10, edns ? 1 : 0);
    return out;
}

plan plan_for(const bytes& query) {
    // The whole query is hashed, ID included, so repeating a question under a new ID can draw a
    // different fault.
    rng random(hash(query) ^ 0x50AC);
    const bytes response = response_for(query);
    // Out of a million rolls, 10 drop the reply, 5 each give wrong_id, delay_past and runt, 50
    // give delay_short and 899,925 are faultless. The last 100,000 are shared among the five cases
    // of the switch, about 20,000 each.
    const auto roll = random.below(1'000'000);
    // Rare: each costs the relay its whole deadline, 2 s of the run.
    if (roll < 10) {
        return {fault::drop, {}};
    }
    if (roll < 15) {
        return {fault::wrong_id, {{0ms, with_other_id(response)}}};
    }
    if (roll < 20) {
        return {fault::delay_past, {{RELAY_DEADLINE + 500ms, response}}};
    }
    if (roll < 25) {
        return {fault::runt, {{0ms, bytes(response.begin(), response.begin() + 1)}}};
    }
    if (roll < 75) {
        return {fault::delay_short, {{200ms, response}}};
    }
    if (roll < 900'000) {
        return {fault::none, {{0ms, response}}};
    }
    bytes bad = response;
    switch (random.below(5)) {
        case 0:
            return {fault::duplicate, {{0ms, response}, {0ms, response}}};
        case 1:
            return {fault::stray_first, {{0ms, with_other_id(response)}, {0ms, response}}};
        case 2:
            // Cuts to between 2 bytes and one less than the full size, so the ID survives and the
            // reply still matches its query. A 12-byte response ends up with 2 to 11 bytes.
            bad.resize(2 + random.below(bad.size() - 2));
            return {fault::truncate, {{0ms, bad}}};
        case 3:
            for (auto n = 1 + random.below(4); n > 0; --n) {
                // Damages one to four positions after the ID; a position may be drawn twice.
                bad[2 + random.below(bad.size() - 2)] = static_cast<unsigned char>(random.next());
            }
            return {fault::random_bytes, {{0ms, bad}}};
        default: {
            // Picks offset 4, 6, 8 or 10, one of the header's four record counts. The sum below
            // wraps at 16 bits, so 0xFFFF plus 1 becomes 0.
            const std::size_t count_at = 4 + 2 * random.below(4);
            const auto change =
                static_cast<std::uint16_t>(random.below(2) == 0 ? 1 : random.next());
            set16(bad, count_at, static_cast<std::uint16_t>(get16(bad, count_at) + change));
            return {fault::wrong_counts, {{0ms, bad}}};
        }
    }
}

// Returns the first send that is in time and carries the query's ID, judging nothing else, so
// truncated and damaged replies are returned as they are. For stray_first the first send is passed
// over and the second taken; drop, wrong_id, delay_past and runt give nullopt.
std::optional<bytes> taken(const bytes& query, const plan& p) {
    for (const datagram& d : p.sends) {
        if (d.delay < RELAY_DEADLINE && d.data.size() >= 2 && d.data[0] == query[0] &&
            d.data[1] == query[1]) {
            return d.data;
        }
    }
    return std::nullopt;
}

// Out of 100 rolls, 5 give a runt of 0 to 11 bytes, 5 give random bytes of header size or more,
// and 90 give a proper query.
client_datagram make_datagram(rng& random, std::uint16_t id) {
    const auto roll = random.below(100);
    if (roll < 5) {
        return {datagram_kind::runt, random_bytes(random, random.below(HEADER))};
    }
    if (roll < 10) {
        bytes garbage = random_bytes(random, HEADER + random.below(60));
        // Garbage still carries the caller's ID, so a reply to it can be matched; a runt gets no
        // such ID.
        set16(garbage, 0, id);
        return {datagram_kind::garbage, garbage};
    }
    // ID, RD, one question, an OPT record for one query in four.
    const bool edns = random.below(4) == 0;
    bytes query{static_cast<unsigned char>(id >> 8),
                static_cast<unsigned char>(id),
                0x01,
                0x00,
                0,
                1,
                0,
                0,
                0,
                0,
                0,
                static_cast<unsigned char>(edns ? 1 : 0)};
    std::string qname = NAMES[random.below(NAMES.size())];
    // Half the names get a host label, for example "h42.ads.test", which varies the questions and
    // turns listed names into suffixes.
    if (random.below(2) == 0) {
        std::string host = "h";
        host += std::to_string(random.below(1000));
        qname = host + "." + qname;
    }
    put_name(query, qname);
    put16(query, QTYPES[random.below(QTYPES.size())]);
    put16(query, 1);
    // Must agree with the additional count already written into the header from the same flag.
    if (edns) {
        put_opt(query);
    }
    return {datagram_kind::valid, query};
}

}  // namespace soak
