#pragma once

#include <cstddef>
#include <string>
#include <vector>

// An independent model of what the relay may answer, kept apart from the
// relay's own code so that the two can disagree. It knows the loopback test
// build's settings: the disallowed entries and the replacement address.
namespace reply_model {

inline const std::vector<std::string> DISALLOWED{"blocked.example", "ads.test", "tracking.invalid"};
inline constexpr unsigned char REPLACEMENT[4] = {127, 1, 2, 3};

using bytes = std::vector<unsigned char>;

// What the relay's reply to a response may be.
struct expectation {
    // The response cannot be read within its length: only SERVFAIL will do.
    bool must_servfail = false;
    // The response is well-formed and matches the query: SERVFAIL is wrong.
    bool plain = false;
    // The response, every A record rewritten when the name is disallowed.
    bytes rewritten;
};

expectation expect(const bytes& query, const bytes& response);

// True when `reply` is a SERVFAIL to `query`: its ID, QR, opcode and RCODE 2,
// no records, and the query's first question or none.
bool is_servfail(const bytes& query, const bytes& reply);

enum class verdict { exact, servfail, wrong };

struct judgement {
    verdict kind;
    std::string why;  // empty unless `kind` is wrong
};

judgement judge(const bytes& query, const bytes& response, const bytes& reply);

// The first question of a message of at least 12 bytes, QTYPE and QCLASS
// included, when every label is 1 to 63 bytes and it fits; empty otherwise.
bytes plain_question(const bytes& message);

}  // namespace reply_model
