/*
 * Derives both sides of a soak run from seeds: make_datagram draws what the client sends, while
 * response_for and plan_for turn a query's bytes into a reply and the datagrams that carry it,
 * faults included. Their generators are seeded with hashes of those bytes, so two processes that
 * see the same query work out the same plan with nothing shared. taken then reads a plan as the
 * relay would and picks the datagram that counts. The order of the random draws is part of the
 * result: a draw added or moved changes what is drawn after it.
 */
#include "soak_plan.hpp"

#include <array>
#include <string>

#include "dns_builder.hpp"

namespace soak {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t HEADER = 12;
// RFC 1035 4.1.3: owner pointer, TYPE, CLASS, TTL and RDLENGTH before RDATA.
constexpr std::size_t RECORD_FIXED = 12;
constexpr std::uint16_t RCODE_FORMERR = 1;
constexpr std::uint16_t RCODE_NXDOMAIN = 3;
constexpr std::uint16_t EDNS_PAYLOAD = 1232;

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
// A stands here three times, so three draws in five ask for it; MX is the one type that
// response_for answers with NXDOMAIN.
const std::array<std::uint16_t, 5> QTYPES{dns::A, dns::A, dns::A, dns::AAAA, dns::MX};

std::uint64_t hash(const bytes& data) {
    // FNV-1a.
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char byte : data) {
        h = (h ^ byte) * 1099511628211ull;
    }
    return h;
}

// Big-endian and unchecked: the caller must know that `at` + 1 lies inside `in`.
std::uint16_t get16(const bytes& in, std::size_t at) {
    return static_cast<std::uint16_t>(in[at] << 8 | in[at + 1]);
}

bytes random_bytes(rng& random, std::size_t size) {
    bytes out(size);
    for (unsigned char& byte : out) {
        byte = static_cast<unsigned char>(random.next());
    }
    return out;
}

// XOR with a nonzero constant changes the first byte whatever it was (0x12 becomes 0x48), so the
// result can never match the original ID.
bytes with_other_id(bytes response) {
    response[0] ^= 0x5A;
    return response;
}

// The records for a question of `qtype`, the answer section starting at
// `answers_at`: addresses, an AAAA, or an SOA in the authority section for
// any other type.
void add_records(dns::message& response, std::uint16_t qtype, std::size_t answers_at, rng& random) {
    const auto ttl = static_cast<std::uint32_t>(random.below(86400));
    if (qtype == dns::A) {
        bytes owner = dns::TO_QNAME;
        // The pointer below aims at the CNAME's RDATA, so the CNAME must be the first answer. For
        // example.com the question takes 17 bytes, the answers start at 29 and the alias lies at
        // 41.
        if (random.below(4) == 0) {
            // A CNAME to "cdn." and the question name; the addresses belong to it.
            owner = dns::pointer(static_cast<std::uint16_t>(answers_at + RECORD_FIXED));
            response.answer(dns::record(dns::TO_QNAME, dns::CNAME, ttl,
                                        dns::compressed({"cdn"}, dns::QNAME_AT)));
        }
        for (auto n = 1 + random.below(3); n > 0; --n) {
            response.answer(dns::record(owner, dns::A, ttl, random_bytes(random, 4)));
        }
        return;
    }
    if (qtype == dns::AAAA) {
        response.answer(dns::record(dns::TO_QNAME, dns::AAAA, ttl, random_bytes(random, 16)));
        return;
    }
    // SOA RDATA is two names followed by five 32-bit numbers, which the loop appends.
    bytes soa = dns::cat(
        {dns::compressed({"ns"}, dns::QNAME_AT), dns::compressed({"host"}, dns::QNAME_AT)});
    for (int i = 0; i < 5; ++i) {
        soa = dns::cat({soa, dns::u32(static_cast<std::uint32_t>(random.next()))});
    }
    response.authority(dns::record(dns::TO_QNAME, dns::SOA, ttl, soa));
}

}  // namespace

std::uint64_t rng::next() {
    // The state only steps by an odd constant, so it passes through all 2^64 values before it
    // repeats; the mixing below shapes the output and never feeds back.
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The enum value is the index, so the entries must keep the enum's order; one left out would
// compile and leave a null pointer at the end.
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

// `query` must hold a whole header, as the ID, flags and counts are read unchecked. A query with
// only RD set gets flags 0x8180 before the RCODE is added.
bytes response_for(const bytes& query) {
    const std::uint16_t id = get16(query, 0);
    // QR, opcode and RD from the query; RA.
    const auto flags = static_cast<std::uint16_t>((0x80 | (query[2] & 0x79)) << 8 | 0x80);
    const bytes question = reply_model::plain_question(query);
    if (question.empty() || get16(query, 4) != 1) {
        return dns::header(id, flags | RCODE_FORMERR, 0, 0);
    }
    // A question ends with QTYPE and QCLASS, two bytes each, so the type starts four bytes from
    // its end.
    const std::uint16_t qtype = get16(question, question.size() - 4);
    const std::uint16_t rcode = qtype == dns::A || qtype == dns::AAAA ? 0 : RCODE_NXDOMAIN;
    dns::message response(id, question, flags | rcode);
    // Seeded from the question without the ID, so the same question gets the same records under
    // any ID.
    rng random(hash(question));
    add_records(response, qtype, HEADER + question.size(), random);
    // Offset 10 is ARCOUNT: any additional record in the query is taken as a reason to answer with
    // an OPT.
    if (get16(query, 10) != 0) {
        response.additional(dns::opt(EDNS_PAYLOAD));
    }
    return response.encode();
}

plan plan_for(const bytes& query) {
    // Seeded from the whole query, ID included, so a question repeated under another ID can meet
    // another fault.
    rng random(hash(query) ^ 0x50AC);
    const bytes response = response_for(query);
    // The limits below are cumulative: 25 rolls in a million cost the deadline, the next 50 (25 to
    // 74) are delay_short, and the rest up to 899,999 are clean. From 900,000 on, the switch picks
    // one of five faults evenly.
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
        // The ID and the flags byte with QR are kept, and random_bytes spares
        // the question too: without them a response is no answer to the
        // query, and the relay waits out its deadline for the real one.
        case 2:
            // The new size runs from 3 to one less than the old, so a 12-byte response is left
            // with 3 to 11 bytes.
            bad.resize(3 + random.below(bad.size() - 3));
            return {fault::truncate, {{0ms, bad}}};
        case 3: {
            const std::size_t question_end = HEADER + reply_model::plain_question(query).size();
            for (auto n = 1 + random.below(4); n > 0; --n) {
                const std::size_t at = 3 + random.below(bad.size() - 3);
                // A position inside the question is skipped, not drawn again, so fewer bytes than
                // `n` may change.
                if (at < HEADER || at >= question_end) {
                    bad[at] = static_cast<unsigned char>(random.next());
                }
            }
            return {fault::random_bytes, {{0ms, bad}}};
        }
        default: {
            // Gives 4, 6, 8 or 10, the offsets of the four 16-bit counts; the sum below wraps, so
            // 0xFFFF plus 1 becomes 0.
            const std::size_t count_at = 4 + 2 * random.below(4);
            const auto change =
                static_cast<std::uint16_t>(random.below(2) == 0 ? 1 : random.next());
            const auto count = static_cast<std::uint16_t>(get16(bad, count_at) + change);
            return {fault::wrong_counts, {{0ms, dns::patched(bad, count_at, dns::u16(count))}}};
        }
    }
}

// Relies on `sends` being in order of delay, as it returns the first match in the list. The size
// test must precede the ID comparison, since a runt has no second byte.
std::optional<bytes> taken(const bytes& query, const plan& p) {
    for (const datagram& d : p.sends) {
        if (d.delay < RELAY_DEADLINE && d.data.size() >= 2 && d.data[0] == query[0] &&
            d.data[1] == query[1]) {
            return d.data;
        }
    }
    return std::nullopt;
}

client_datagram make_datagram(rng& random, std::uint16_t id) {
    const auto roll = random.below(100);
    if (roll < 5) {
        // Sizes run from 0 to 11, so an empty datagram is possible.
        return {datagram_kind::runt, random_bytes(random, random.below(HEADER))};
    }
    if (roll < 10) {
        const bytes garbage = random_bytes(random, HEADER + random.below(60));
        return {datagram_kind::garbage, dns::patched(garbage, 0, dns::u16(id))};
    }
    // ID, RD, one question, an OPT record for one query in four.
    const bool edns = random.below(4) == 0;
    std::string qname = NAMES[random.below(NAMES.size())];
    // Half of the names get a host from h0 to h999 in front, which also yields subdomains of the
    // disallowed names.
    if (random.below(2) == 0) {
        std::string host = "h";
        host += std::to_string(random.below(1000));
        qname = host + "." + qname;
    }
    const std::uint16_t qtype = QTYPES[random.below(QTYPES.size())];
    dns::message query(id, dns::question(dns::name(qname), qtype), dns::QUERY_RD);
    if (edns) {
        query.additional(dns::opt(EDNS_PAYLOAD));
    }
    return {datagram_kind::valid, query.encode()};
}

}  // namespace soak
