/*
 * Works out from a query and an upstream response which reply is right, then classes an actual
 * reply against that. judge calls expect, which walks the question and then the records with one
 * running position, copying the response and patching addresses in the copy. Each walk compares
 * the bytes left with the bytes it needs before reading on, so broken input ends in a result value
 * and not in a read past the end. Nothing is kept between calls.
 */
#include "reply_model.hpp"

#include <algorithm>
#include <cstdint>

namespace reply_model {
namespace {

// RFC 1035 4.1.1: ID, flags and the four counts.
constexpr std::size_t HEADER = 12;
// Offsets of the counts in the header. QDCOUNT_AT is also the length of ID plus flags, which
// expect uses when it keeps only those.
constexpr std::size_t QDCOUNT_AT = 4;
constexpr std::size_t ANCOUNT_AT = 6;
constexpr std::size_t NSCOUNT_AT = 8;
constexpr std::size_t ARCOUNT_AT = 10;
// QR, OPCODE and TC are masks for byte 2 of the header, RCODE for byte 3.
constexpr unsigned char QR = 0x80;
constexpr unsigned char OPCODE = 0x78;
constexpr unsigned char TC = 0x02;
constexpr unsigned char RCODE = 0x0F;
constexpr unsigned char SERVFAIL = 2;
// RFC 1035 4.1.4: longer length bytes are pointers or reserved.
constexpr unsigned char MAX_LABEL = 63;
constexpr unsigned char POINTER_BITS = 0xC0;
// TYPE, CLASS, TTL, RDLENGTH behind the owner; TYPE and RDLENGTH offsets within.
constexpr std::size_t RECORD_FIXED = 10;
constexpr std::size_t TYPE_AT = 0;
constexpr std::size_t RDLENGTH_AT = 8;
constexpr std::uint16_t TYPE_A = 1;

// Big-endian: 0x01 0x2C gives 300. There is no bounds check, so the caller must know that `at + 1`
// lies inside the message.
std::uint16_t read16(const bytes& m, std::size_t at) {
    return static_cast<std::uint16_t>(m[at] << 8 | m[at + 1]);
}

bool disallowed(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return std::any_of(DISALLOWED.begin(), DISALLOWED.end(), [&](const std::string& entry) {
        return name.find(entry) != std::string::npos;
    });
}

// The first question as the relay reads it: every length byte is a label
// length, whatever its value.
struct question_walk {
    // Set only once the zero byte and the four bytes behind it were found; until then `domain` may
    // be partial and `end` means nothing.
    bool fits = false;
    bool plain_labels = true;
    std::string domain;
    std::size_t end = HEADER;
};

question_walk walk_question(const bytes& m) {
    question_walk w;
    std::size_t pos = HEADER;
    for (;;) {
        if (pos >= m.size()) {
            return w;
        }
        const unsigned char length = m[pos++];
        if (length == 0) {
            break;
        }
        // A length above 63 is noted but still walked as a length: 0xC0 asks for 192 bytes.
        w.plain_labels = w.plain_labels && length <= MAX_LABEL;
        // `pos` is at most the size here, so the subtraction cannot wrap. With length 5 at offset
        // 14 of 17 bytes, 2 are left and the walk stops.
        if (m.size() - pos < length) {
            return w;
        }
        if (!w.domain.empty()) {
            w.domain += '.';
        }
        w.domain.append(m.begin() + pos, m.begin() + pos + length);
        pos += length;
    }
    // QTYPE and QCLASS. For a.bc the zero byte is at 17, `pos` is 18 and `end` becomes 22.
    if (m.size() - pos < 4) {
        return w;
    }
    w.fits = true;
    w.end = pos + 4;
    return w;
}

// How walking an owner name or the records of a section ended.
enum class walked { whole, cut, unknown_label };

// `end` counts only when `how` is whole.
struct owner_walk {
    walked how;
    std::size_t end;
};

// Where an owner name at `pos` ends: labels up to a zero byte or a pointer.
owner_walk owner_end(const bytes& m, std::size_t pos) {
    while (pos < m.size()) {
        const unsigned char length = m[pos];
        // The pointer is stepped over, not followed, so a pointer loop cannot trap the walk.
        if ((length & POINTER_BITS) == POINTER_BITS) {
            return m.size() - pos >= 2 ? owner_walk{walked::whole, pos + 2}
                                       : owner_walk{walked::cut, 0};
        }
        // What is left above 63 has top bits 01 or 10; its length is unknown, so nothing behind it
        // can be found.
        if (length > MAX_LABEL) {
            return {walked::unknown_label, 0};
        }
        // This may step past the end, which the loop condition then reports as cut: length 5 at
        // offset 24 of 27 bytes gives 30.
        pos += 1 + length;
        if (length == 0) {
            return pos <= m.size() ? owner_walk{walked::whole, pos} : owner_walk{walked::cut, 0};
        }
    }
    return {walked::cut, 0};
}

// Walks `count` records from `pos`; calls `each(type, rdata_at, rdlength)`.
template <typename Each>
walked walk_records(const bytes& m, std::size_t& pos, std::uint32_t count, Each each) {
    // A count of zero is whole and leaves `pos` alone. After a whole walk `pos` stands behind the
    // last record, where the next section starts.
    for (std::uint32_t i = 0; i < count; ++i) {
        const owner_walk owner = owner_end(m, pos);
        if (owner.how != walked::whole) {
            return owner.how;
        }
        pos = owner.end;
        if (m.size() - pos < RECORD_FIXED) {
            return walked::cut;
        }
        const std::uint16_t type = read16(m, pos + TYPE_AT);
        const std::uint16_t rdlength = read16(m, pos + RDLENGTH_AT);
        pos += RECORD_FIXED;
        if (m.size() - pos < rdlength) {
            return walked::cut;
        }
        // Called before later records are checked, so a caller may have acted on some records when
        // the walk ends in a cut.
        each(type, pos, rdlength);
        pos += rdlength;
    }
    return walked::whole;
}

// The response is an answer to `query`: same ID, QR set, same opcode, same question.
bool answers_query(const bytes& query, const bytes& response, const question_walk& q) {
    // Empty for a query shorter than a header, so the test for it must come before query[0] is
    // read. The questions are compared byte by byte, so a different letter case is a mismatch.
    const bytes asked = plain_question(query);
    return !asked.empty() && response[0] == query[0] && response[1] == query[1] &&
           (response[2] & QR) != 0 && (response[2] & OPCODE) == (query[2] & OPCODE) &&
           std::equal(asked.begin(), asked.end(), response.begin() + HEADER,
                      response.begin() + static_cast<std::ptrdiff_t>(q.end));
}

// When one is a prefix of the other, the offset is the shorter size: 38 bytes wanted and the first
// 37 received give 37.
std::string first_difference(const bytes& want, const bytes& got) {
    const auto [w, g] = std::mismatch(want.begin(), want.end(), got.begin(), got.end());
    return "expected " + std::to_string(want.size()) + " bytes, got " + std::to_string(got.size()) +
           ", first difference at offset " + std::to_string(w - want.begin());
}

}  // namespace

bytes plain_question(const bytes& message) {
    if (message.size() < HEADER) {
        return {};
    }
    const question_walk w = walk_question(message);
    if (!w.fits || !w.plain_labels) {
        return {};
    }
    return bytes(message.begin() + HEADER, message.begin() + static_cast<std::ptrdiff_t>(w.end));
}

expectation expect(const bytes& query, const bytes& response) {
    expectation e;
    // Stays true on every early return; only a response that passes all the walks clears it.
    e.must_servfail = true;
    if (response.size() < HEADER) {
        return e;
    }
    const question_walk q = walk_question(response);
    if (!q.fits) {
        return e;
    }
    bool plain =
        q.plain_labels && read16(response, QDCOUNT_AT) == 1 && answers_query(query, response, q);
    const bool blocked = disallowed(q.domain);
    // The replacement is as long as what it overwrites, so offsets found in the response hold in
    // the copy too.
    e.rewritten = response;
    std::size_t pos = q.end;
    walked how =
        walk_records(response, pos, read16(response, ANCOUNT_AT),
                     [&](std::uint16_t type, std::size_t at, std::uint16_t rdlength) {
                         if (!blocked || type != TYPE_A) {
                             return;
                         }
                         // An A record of another length cannot take the address:
                         // refusing is fair.
                         if (rdlength == sizeof REPLACEMENT) {
                             std::copy(std::begin(REPLACEMENT), std::end(REPLACEMENT),
                                       e.rewritten.begin() + static_cast<std::ptrdiff_t>(at));
                         } else {
                             plain = false;
                         }
                     });
    if (how == walked::whole) {
        // Authority and additional records are walked for their bounds only; A records there keep
        // their address. The sum can reach 131070, beyond 16 bits.
        const std::uint32_t rest =
            std::uint32_t{read16(response, NSCOUNT_AT)} + read16(response, ARCOUNT_AT);
        how = walk_records(response, pos, rest, [](std::uint16_t, std::size_t, std::uint16_t) {});
    }
    if (how == walked::unknown_label) {
        return e;
    }
    if (how == walked::cut) {
        // Cut on purpose (TC): the header and question alone, for the client
        // to ask again over TCP; cut any other way, unreadable.
        if ((response[2] & TC) == 0 || !q.plain_labels || read16(response, QDCOUNT_AT) != 1) {
            return e;
        }
        // Starts over from the original bytes, dropping any address already replaced. ID and flags
        // (4), counts of 1, 0, 0, 0 (8) and the question of a.bc (10) make 22 bytes, with TC still
        // set.
        e.rewritten.assign(response.begin(), response.begin() + QDCOUNT_AT);
        e.rewritten.insert(e.rewritten.end(), {0, 1, 0, 0, 0, 0, 0, 0});
        e.rewritten.insert(e.rewritten.end(), response.begin() + HEADER,
                           response.begin() + static_cast<std::ptrdiff_t>(q.end));
    }
    e.must_servfail = false;
    // A response cut with TC can be plain as well, and SERVFAIL is then wrong for it too.
    e.plain = plain;
    return e;
}

bool is_servfail(const bytes& query, const bytes& reply) {
    if (query.size() < HEADER || reply.size() < HEADER) {
        return false;
    }
    const bool header = reply[0] == query[0] && reply[1] == query[1] && (reply[2] & QR) != 0 &&
                        (reply[2] & OPCODE) == (query[2] & OPCODE) &&
                        (reply[3] & RCODE) == SERVFAIL && read16(reply, ANCOUNT_AT) == 0 &&
                        read16(reply, NSCOUNT_AT) == 0 && read16(reply, ARCOUNT_AT) == 0;
    if (!header) {
        return false;
    }
    const bool asked = read16(query, QDCOUNT_AT) >= 1;
    switch (read16(reply, QDCOUNT_AT)) {
        case 0:
            // Only a question the relay could not take may be left out.
            return reply.size() == HEADER && !(asked && !plain_question(query).empty());
        case 1: {
            // The labels need not be plain here: a question with a length byte above 63 may still
            // be echoed if it fits.
            const question_walk w = walk_question(query);
            // The size test must precede the comparison: it keeps the range read from `query`
            // within `w.end`.
            return asked && w.fits && reply.size() == w.end &&
                   std::equal(reply.begin() + HEADER, reply.end(), query.begin() + HEADER);
        }
        default:
            return false;
    }
}

judgement judge(const bytes& query, const bytes& response, const bytes& reply) {
    const expectation e = expect(query, response);
    // Comes before the SERVFAIL test, so an upstream SERVFAIL passed on unchanged is exact.
    // Without the `must_servfail` check, an empty reply to a response under 12 bytes would equal
    // the empty `rewritten`.
    if (!e.must_servfail && reply == e.rewritten) {
        return {verdict::exact, {}};
    }
    const bool servfail = is_servfail(query, reply);
    if (e.must_servfail) {
        return servfail ? judgement{verdict::servfail, {}}
                        : judgement{verdict::wrong, "an unreadable response must get SERVFAIL"};
    }
    if (servfail) {
        return e.plain ? judgement{verdict::wrong, "SERVFAIL for a well-formed response"}
                       : judgement{verdict::servfail, {}};
    }
    return {verdict::wrong,
            "neither SERVFAIL nor the rewritten response: " + first_difference(e.rewritten, reply)};
}

}  // namespace reply_model
