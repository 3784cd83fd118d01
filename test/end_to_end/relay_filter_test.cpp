// The A records of a disallowed name carry the replacement address; nothing
// else in the reply changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dns_builder.hpp"
#include "relay_fixture.hpp"

namespace {

using namespace dns;

// Each row of filter_cases() describes a question and the upstream's answers, and the single test
// body plays it through the relay and compares the whole reply with a second encoding of the same
// row. response() builds both messages, so they can differ only in the RDATA of A records. The
// row's substitutions count steers the check: above zero, the expected reply carries the
// replacement, and the log must hold exactly that many DEBUG lines.
constexpr std::uint16_t ID = 0x0b0b;
const bytes REPLACEMENT = ipv4(127, 1, 2, 3);
const log_line SUBSTITUTION{"DEBUG", "Substituting with replacement address '127.1.2.3'"};

struct answer_spec {
    bytes owner;
    std::uint16_t type;
    std::uint32_t ttl;
    bytes rdata;
    std::uint16_t rclass = IN;
};

struct filter_case {
    const char* name;
    bytes qname;
    std::uint16_t qtype;
    std::vector<answer_spec> answers;
    // DEBUG lines expected: one per A record for each entry the name contains.
    long substitutions;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// filter_case; without it a failing row would be printed as raw bytes.
void PrintTo(const filter_case& c, std::ostream* out) {
    *out << c.name;
}

bytes response(const filter_case& c, bool replaced) {
    message m(ID, question(c.qname, c.qtype));
    for (const answer_spec& a : c.answers) {
        // Owner, TTL and class come from the row even when the address is replaced, so a relay
        // that altered one of them would fail the comparison.
        m.answer(record(a.owner, a.type, a.ttl, replaced && a.type == A ? REPLACEMENT : a.rdata,
                        a.rclass));
    }
    return m.encode();
}

// The question's name decides, not a record's owner: in cname_then_a the A record belongs to
// edge.cdn.net and is still replaced. In two_entries the name contains ads.test and
// blocked.example and there are two A records, hence 2 * 2 = 4 lines.
std::vector<filter_case> filter_cases() {
    const answer_spec a{TO_QNAME, A, 300, ipv4(192, 0, 2, 1)};
    const answer_spec aaaa{TO_QNAME, AAAA, 300, bytes(16, 0x20)};
    return {
        {"exact_entry", name("blocked.example"), A, {a}, 1},
        {"entry_at_the_end", name("ads.blocked.example"), A, {a}, 1},
        {"entry_at_the_start", name("blocked.example.org"), A, {a}, 1},
        {"entry_in_the_middle", name("cdn.tracking.invalid.example.org"), A, {a}, 1},
        {"entry_inside_labels", name("myads.testing.org"), A, {a}, 1},
        {"entry_inside_a_label_holding_a_dot", labels({"x", "ads.test"}), A, {a}, 1},
        {"other_letter_case", name("WWW.Blocked.EXAMPLE"), A, {a}, 1},
        {"two_entries",
         name("ads.test.blocked.example"),
         A,
         {a, {TO_QNAME, A, 300, ipv4(192, 0, 2, 2)}},
         4},
        // The question ends at 37, so the CNAME's RDATA, the A record's owner, starts at 49.
        {"cname_then_a",
         name("www.blocked.example"),
         A,
         {{TO_QNAME, CNAME, 300, name("edge.cdn.net")}, {pointer(49), A, 60, ipv4(192, 0, 2, 9)}},
         1},
        {"ttls_kept",
         name("blocked.example"),
         A,
         {{TO_QNAME, A, 1, ipv4(192, 0, 2, 1)},
          {TO_QNAME, A, 86400, ipv4(192, 0, 2, 2)},
          {TO_QNAME, A, 0xFFFFFFFF, ipv4(192, 0, 2, 3)}},
         3},
        {"a_of_another_class",
         name("blocked.example"),
         A,
         {{TO_QNAME, A, 300, ipv4(192, 0, 2, 1), CH}},
         1},
        // RFC 1035 4.1.4: whatever the form of the owner name.
        {"owners_in_every_form",
         name("blocked.example"),
         A,
         {{name("blocked.example"), A, 300, ipv4(192, 0, 2, 1)},
          {name(""), A, 300, ipv4(192, 0, 2, 2)},
          {compressed({"www"}, QNAME_AT), A, 300, ipv4(192, 0, 2, 3)}},
         3},
        {"aaaa_only", name("blocked.example"), AAAA, {aaaa}, 0},
        {"no_answers", name("blocked.example"), A, {}, 0},
        {"entry_cut_short", name("blocked.exampl"), A, {a}, 0},
        {"other_separator", name("blocked-example.org"), A, {a}, 0},
        {"labels_reversed", name("example.blocked"), A, {a}, 0},
    };
}

class integration_filter : public relay_test, public testing::WithParamInterface<filter_case> {};

TEST_P(integration_filter, reply_carries_the_replacement_for_a_disallowed_name_only) {
    const filter_case& c = GetParam();
    const bool replaced = c.substitutions > 0;

    EXPECT_EQ(dump(exchange(query(ID, c.qname, c.qtype), response(c, false))),
              dump(response(c, replaced)));
    // Two INFO lines, a TRACE line per answer decoded, DOMAIN, the DEBUG
    // lines, a TRACE line per answer written.
    const auto lines =
        log_lines(3 + 2 * c.answers.size() + static_cast<std::size_t>(c.substitutions));
    // For two_entries the log is read up to 3 + 2 * 2 + 4 = 11 lines. A count of 0 is checked too,
    // so a substitution logged for an allowed name fails.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), SUBSTITUTION), c.substitutions);
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(names, integration_filter, testing::ValuesIn(filter_cases()),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
