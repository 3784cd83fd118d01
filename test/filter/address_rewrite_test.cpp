/*
 * Turns short record descriptions into DNS answer bytes, decodes them into answer objects, runs
 * the rewrite on them and encodes the result again. Comparing whole encoded records shows a change
 * in any field, not just in the address. The rewrite also logs to standard output, which is
 * captured so that its lines can be counted as substitutions. Where a domain name matters, decide
 * looks it up first and its result goes to filter_answers, which changes the decoded answers in
 * place. Those tests share one matcher and differ in replacement addresses and mode.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <optional>
#include <vector>

#include "dns_builder.hpp"
#include "address_rewrite.hpp"
#include "image_writer.hpp"
#include "ip_address.hpp"
#include "name_matcher.hpp"
#include "records.hpp"
#include "send_buffer.hpp"
#include "wire.hpp"

namespace {

using testing::HasSubstr;
using wire::bytes;

// Holds the IPv4 address of both replacements below; changing the address in one place only would
// make the counts come out as 0.
const std::string DEBUG_LINE = "Substituting with replacement address '127.1.2.3'";

// The names the relay's tests disallow, under the substring rule.
const std::vector<unsigned char> IMAGE =
    build_image({"blocked.example", "ads.test", "tracking.invalid"}, match_image::rule::substring);
// Objects at namespace scope in one file are initialized in the order of their definitions, so
// IMAGE has to stay above this line.
const name_matcher LISTED_MATCHER(IMAGE);
// Without an IPv6 address AAAA answers pass unchanged, which the tests using this replacement
// check.
const replacement V4_ONLY{IPAddress("127.1.2.3"), std::nullopt};
const replacement WITH_V6{IPAddress("127.1.2.3"), IPv6Address("fd00::53")};

// Owner and TTL are left out because encoded gives all records the same ones; a test varies only
// type, class and data.
struct record {
    std::uint16_t type;
    std::uint16_t klass;
    bytes rdata;
};

// RFC 1035 3.2.2 and 3.2.4: A 1, CNAME 5, AAAA 28 (RFC 3596); IN 1, CH 3.
const record A_REAL{1, 1, {93, 184, 216, 34}};
const record A_REPLACED{1, 1, {127, 1, 2, 3}};
// Differs from an ordinary A record in class alone, to show that the type decides and the class is
// neither checked nor changed.
const record A_CHAOS{1, 3, {10, 0, 0, 1}};
const record A_CHAOS_REPLACED{1, 3, {127, 1, 2, 3}};
// One byte more than an IPv4 address takes, so it can't be overwritten in place.
const record A_FIVE_BYTES{1, 1, {10, 0, 0, 1, 9}};
// A label of length 1, 'x', then a compression pointer: the two top bits of 0xC00C mark it, the
// rest is offset 12, right behind the DNS header.
const record CNAME{5, 1, {0x01, 'x', 0xC0, 0x0C}};
// The parentheses matter: they give 16 bytes of 0x20, while braces would give just the two bytes
// 16 and 0x20.
const record AAAA{28, 1, bytes(16, 0x20)};
const record AAAA_REPLACED{28, 1, {0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x53}};
const record AAAA_FIFTEEN_BYTES{28, 1, bytes(15, 0x20)};

// Makes both the input and the expected output, so a comparison holds only if the fixed TTL of 300
// and the owner come through the rewrite unchanged.
bytes encoded(const std::vector<record>& records) {
    bytes out;
    for (const record& r : records) {
        const bytes one = dns::record(dns::TO_QNAME, r.type, 300, r.rdata, r.klass);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// No record count is in the bytes, so the caller's list says how many answers to read. They all
// come from one reader, each starting where the one before ended; order is therefore kept.
std::vector<answer> decoded(const std::vector<record>& records) {
    wire::datagram d(wire::behind_header(encoded(records)));
    const vorn::byte_reader reader = d.reader();
    std::vector<answer> answers;
    for (std::size_t i = 0; i < records.size(); ++i) {
        answers.emplace_back(reader);
    }
    return answers;
}

// The way back from decoded: an answer nobody touched must give the very bytes it was read from,
// which the unchanged cases below rely on.
bytes encoded(const std::vector<answer>& answers) {
    const send_buffer out{};
    for (const answer& a : answers) {
        out.write(a);
    }
    return wire::written(out);
}

TEST(address_rewrite_substitute, replaces_rdata_only_and_logs) {
    std::vector<answer> answers = decoded({A_REAL});
    const std::string log =
        wire::stdout_of([&] { answers[0].substitute(IPAddress("198.51.100.9")); });
    EXPECT_THAT(log, HasSubstr("Substituting with replacement address '198.51.100.9'"));
    EXPECT_EQ(encoded(answers), encoded({{1, 1, {198, 51, 100, 9}}}));
}

TEST(address_rewrite_substitute_DeathTest, refuses_an_a_record_not_4_bytes_long) {
    std::vector<answer> answers = decoded({A_FIVE_BYTES});
    // EXPECT_EXIT runs the block in a child process and matches only its standard error. The
    // refusal is printed to standard output, so the child first points that descriptor at standard
    // error; without the dup2 the text would not be found.
    EXPECT_EXIT(
        {
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
            answers[0].substitute(IPAddress("127.1.2.3"));
        },
        testing::ExitedWithCode(1), HasSubstr("'RDLENGTH == 4'"));
}

// Calls the pass directly, with no name to decide on. Two of the four records have type A, one of
// them in class CH, hence two log lines.
TEST(address_rewrite_process_answers, rewrites_a_records_of_any_class) {
    std::vector<answer> answers = decoded({A_REAL, AAAA, CNAME, A_CHAOS});
    const std::string log = wire::stdout_of([&] { process_answers(answers, V4_ONLY); });
    EXPECT_EQ(encoded(answers), encoded({A_REPLACED, AAAA, CNAME, A_CHAOS_REPLACED}));
    EXPECT_EQ(wire::occurrences(log, DEBUG_LINE), 2u);
}

TEST(address_rewrite, rewrites_a_records_of_names_holding_an_entry) {
    const address_rewrite rewrite(LISTED_MATCHER, V4_ONLY, filter_mode::rewrite);
    // debug_lines counts substitutions, not changed records: two A records under one entry give 2,
    // and so does one A record under two entries. accepted is false only where filter_answers must
    // refuse the answers.
    struct filter_case {
        const char* name;
        std::string domain;
        std::vector<record> in;
        std::vector<record> out;
        std::size_t debug_lines;
        bool accepted = true;
    };
    const std::vector<filter_case> cases = {
        {"exact", "blocked.example", {A_REAL, A_REAL}, {A_REPLACED, A_REPLACED}, 2},
        {"subdomain", "www.blocked.example", {A_REAL}, {A_REPLACED}, 1},
        {"entry at the start", "ads.test.example.org", {A_REAL}, {A_REPLACED}, 1},
        {"entry in the middle", "a.tracking.invalid.b", {A_REAL}, {A_REPLACED}, 1},
        {"entry inside labels", "xads.testy", {A_REAL}, {A_REPLACED}, 1},
        {"letter case ignored", "WWW.Blocked.EXAMPLE", {A_REAL}, {A_REPLACED}, 1},
        // Two passes write the same bytes.
        {"two entries", "ads.test.blocked.example", {A_REAL}, {A_REPLACED}, 2},
        {"CNAME then A", "blocked.example", {CNAME, A_REAL}, {CNAME, A_REPLACED}, 1},
        {"AAAA only", "blocked.example", {AAAA}, {AAAA}, 0},
        {"no answers", "blocked.example", {}, {}, 0},
        {"not matching", "blocked.exampl", {A_REAL, AAAA}, {A_REAL, AAAA}, 0},
        {"dash for dot", "ads-test", {A_REAL}, {A_REAL}, 0},
        {"A of 5 bytes, not matching", "example.org", {A_FIVE_BYTES}, {A_FIVE_BYTES}, 0},
        // Refused before any pass: the A record in front stays as it came.
        {"A of 5 bytes, matching",
         "blocked.example",
         {A_REAL, A_FIVE_BYTES},
         {A_REAL, A_FIVE_BYTES},
         0,
         false},
    };
    for (const filter_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<answer> answers = decoded(c.in);
        const char* misfit = nullptr;
        const std::string log = wire::stdout_of([&] {
            // The decision depends on the name alone and is made before any record is looked at;
            // that is why a 5-byte A record of an unlisted name passes.
            const filter_result filtered =
                rewrite.filter_answers(rewrite.decide(c.domain), answers);
            misfit = filtered.misfit;
            // The flag has to agree with the log: set if at least one substitution was logged,
            // clear for no match, no A record or a refusal.
            EXPECT_EQ(filtered.rewritten, c.debug_lines != 0);
        });
        EXPECT_EQ(misfit == nullptr, c.accepted);
        EXPECT_EQ(encoded(answers), encoded(c.out));
        EXPECT_EQ(wire::occurrences(log, DEBUG_LINE), c.debug_lines);
    }
}

// With an IPv6 replacement AAAA answers follow the A rule.
TEST(address_rewrite, rewrites_aaaa_records_when_given_an_ipv6_replacement) {
    const address_rewrite rewrite(LISTED_MATCHER, WITH_V6, filter_mode::rewrite);
    // ipv6_lines leaves out the A substitutions, which log the other address; the byte comparison
    // covers those.
    struct aaaa_case {
        const char* name;
        std::string domain;
        std::vector<record> in;
        std::vector<record> out;
        std::size_t ipv6_lines;
        const char* misfit;
    };
    const std::vector<aaaa_case> cases = {
        {"matching",
         "blocked.example",
         {AAAA, A_REAL, CNAME},
         {AAAA_REPLACED, A_REPLACED, CNAME},
         1,
         nullptr},
        {"not matching", "example.org", {AAAA}, {AAAA}, 0, nullptr},
        {"AAAA of 15 bytes, not matching",
         "example.org",
         {AAAA_FIFTEEN_BYTES},
         {AAAA_FIFTEEN_BYTES},
         0,
         nullptr},
        // Refused before any pass: the A record in front stays as it came.
        {"AAAA of 15 bytes, matching",
         "blocked.example",
         {A_REAL, AAAA_FIFTEEN_BYTES},
         {A_REAL, AAAA_FIFTEEN_BYTES},
         0,
         "an AAAA record of a disallowed name is not 16 bytes long"},
    };
    for (const aaaa_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<answer> answers = decoded(c.in);
        const char* misfit = nullptr;
        const std::string log = wire::stdout_of(
            [&] { misfit = rewrite.filter_answers(rewrite.decide(c.domain), answers).misfit; });
        // EXPECT_STREQ takes two null pointers as equal and null as different from any text, so
        // one check serves accepted and refused cases.
        EXPECT_STREQ(misfit, c.misfit);
        EXPECT_EQ(encoded(answers), encoded(c.out));
        EXPECT_EQ(wire::occurrences(log, "Substituting with replacement address 'fd00::53'"),
                  c.ipv6_lines);
    }
}

// A dry run relays every record as it came and logs what a rewrite would do.
TEST(address_rewrite, dry_run_changes_nothing_and_logs_each_record_it_would_rewrite) {
    const address_rewrite rewrite(LISTED_MATCHER, WITH_V6, filter_mode::dry_run);
    const std::string would = "Dry run, relayed unchanged: would substitute with replacement ";
    // There is no expected output here, since the input is the expected output. The line counts go
    // by record, not by pass: the first name holds two entries, yet its two A records give 2
    // lines, not 4.
    struct dry_case {
        const char* name;
        std::string domain;
        std::vector<record> in;
        std::size_t v4_lines;
        std::size_t v6_lines;
        std::size_t servfail_lines;
    };
    const std::vector<dry_case> cases = {
        {"A and AAAA", "ads.test.blocked.example", {A_REAL, AAAA, CNAME, A_REAL}, 2, 1, 0},
        {"not matching", "example.org", {A_REAL, AAAA}, 0, 0, 0},
        {"A of 5 bytes", "blocked.example", {A_REAL, A_FIVE_BYTES}, 0, 0, 1},
    };
    for (const dry_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<answer> answers = decoded(c.in);
        // Starts as a text because null is the expected result; starting from null, the check
        // would pass even if nothing were assigned.
        const char* misfit = "not called";
        const std::string log = wire::stdout_of(
            [&] { misfit = rewrite.filter_answers(rewrite.decide(c.domain), answers).misfit; });
        // Even a record of the wrong length yields no misfit in a dry run; the refusal shows in
        // the log only.
        EXPECT_EQ(misfit, nullptr);
        EXPECT_EQ(encoded(answers), encoded(c.in));
        EXPECT_EQ(wire::occurrences(log, would + "address '127.1.2.3'"), c.v4_lines);
        EXPECT_EQ(wire::occurrences(log, would + "address 'fd00::53'"), c.v6_lines);
        // The good A record in front of the 5-byte one gets no line of its own, as a real run
        // would refuse the whole response.
        EXPECT_EQ(wire::occurrences(log,
                                    "Dry run, relayed unchanged: would answer SERVFAIL: an A "
                                    "record of a disallowed name is not 4 bytes long"),
                  c.servfail_lines);
        // Dry-run lines say "substitute" in lower case, so this finds only real substitutions.
        EXPECT_EQ(wire::occurrences(log, "Substituting"), 0u);
    }
}

}  // namespace
