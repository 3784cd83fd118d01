// A real client (dig) asks through the relay a real authoritative server (nsd).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dig_output.hpp"
#include "nsd_server.hpp"
#include "relay_fixture.hpp"
#include "skip_or_fail.hpp"

namespace {

constexpr const char* DIG_PATH = "/usr/bin/dig";
// dig gives up by itself well before this, with one try of 2 s; the limit is there for a dig that
// hangs.
constexpr std::chrono::milliseconds DIG_WAIT{10000};

// Holds pointers without owning them, so the text has to live until nsd has been started with it.
struct zone {
    const char* origin;
    const char* text;
};

// "blocked.example" is a disallowed entry: the names under it are rewritten.
// Nothing else in the zone contains an entry.
const zone EXAMPLE{"example.", R"($ORIGIN example.
$TTL 3600
@              SOA   ns.example. hostmaster.example. 1 3600 900 604800 300
@              NS    ns.example.
ns             A     192.0.2.53
one            A     192.0.2.1
four           A     192.0.2.11
four           A     192.0.2.12
four           A     192.0.2.13
four           A     192.0.2.14
start          CNAME middle.example.
middle         CNAME one.example.
six            AAAA  2001:db8::6
alias          CNAME ads.blocked.example.
ads.blocked    A     192.0.2.66
promo.blocked  CNAME one.example.
)"};

// A root zone: every answer's owner is the root name, the single byte 0,
// which a validating stub asks for its trust anchor.
const zone ROOT{".", R"($ORIGIN .
$TTL 86400
@                    SOA     a.root-servers.net. nstld.example. 2026122100 1800 900 604800 86400
@                    NS      a.root-servers.net.
@                    NS      b.root-servers.net.
@                    DNSKEY  257 3 8 AwEAAaz/tAm8yTn4Mfeh5eyI96WSVexTBAvkMgJzkKTOiW1vkIbzxeF3
a.root-servers.net.  A       198.41.0.4
b.root-servers.net.  A       170.247.170.2
)"};

// One query and what dig must report for it. `served` refers to a zone at namespace scope, and
// `answers` is compared as a whole list, so the lines have to stand in the order in which
// parse_dig returns them.
struct interop_case {
    const char* name;
    const zone& served;
    std::string qname;
    std::string qtype;
    std::string status;
    std::vector<std::string> answers;
};

// GoogleTest finds this by argument lookup and shows the query in its messages; without it the
// parameter would be printed as raw bytes.
void PrintTo(const interop_case& c, std::ostream* out) {
    *out << c.qname << " " << c.qtype;
}

// In the rewritten rows only the address changes: the owner, the TTL of 3600 and a CNAME in front
// stay as the zone has them. An empty list with NOERROR is a name that exists without the type
// asked for, unlike NXDOMAIN.
const std::vector<interop_case> CASES{
    {"one_address", EXAMPLE, "one.example", "A", "NOERROR", {"one.example. 3600 IN A 192.0.2.1"}},
    {"four_addresses",
     EXAMPLE,
     "four.example",
     "A",
     "NOERROR",
     {"four.example. 3600 IN A 192.0.2.11", "four.example. 3600 IN A 192.0.2.12",
      "four.example. 3600 IN A 192.0.2.13", "four.example. 3600 IN A 192.0.2.14"}},
    {"cname_chain",
     EXAMPLE,
     "start.example",
     "A",
     "NOERROR",
     {"start.example. 3600 IN CNAME middle.example.", "middle.example. 3600 IN CNAME one.example.",
      "one.example. 3600 IN A 192.0.2.1"}},
    {"aaaa", EXAMPLE, "six.example", "AAAA", "NOERROR", {"six.example. 3600 IN AAAA 2001:db8::6"}},
    {"aaaa_only_name_asked_for_a", EXAMPLE, "six.example", "A", "NOERROR", {}},
    {"missing_name", EXAMPLE, "missing.example", "A", "NXDOMAIN", {}},
    {"blocked_name",
     EXAMPLE,
     "ads.blocked.example",
     "A",
     "NOERROR",
     {"ads.blocked.example. 3600 IN A 127.1.2.3"}},
    {"blocked_name_through_a_cname",
     EXAMPLE,
     "promo.blocked.example",
     "A",
     "NOERROR",
     {"promo.blocked.example. 3600 IN CNAME one.example.", "one.example. 3600 IN A 127.1.2.3"}},
    // Only the question's name counts, not the names the answer leads to.
    {"allowed_name_aliasing_a_blocked_one",
     EXAMPLE,
     "alias.example",
     "A",
     "NOERROR",
     {"alias.example. 3600 IN CNAME ads.blocked.example.",
      "ads.blocked.example. 3600 IN A 192.0.2.66"}},
    {"root_ns",
     ROOT,
     ".",
     "NS",
     "NOERROR",
     {". 86400 IN NS a.root-servers.net.", ". 86400 IN NS b.root-servers.net."}},
    {"root_dnskey",
     ROOT,
     ".",
     "DNSKEY",
     "NOERROR",
     {". 86400 IN DNSKEY 257 3 8 AwEAAaz/tAm8yTn4Mfeh5eyI96WSVexTBAvkMgJzkKTOiW1vkIbzxeF3"}},
    {"root_soa",
     ROOT,
     ".",
     "SOA",
     "NOERROR",
     {". 86400 IN SOA a.root-servers.net. nstld.example. 2026122100 1800 900 604800 86400"}},
};

// Whether nsd and dig are there to run; when not, the test is skipped (under
// CI, failed), and the caller returns.
bool tools_installed() {
    for (const char* tool : {NSD_PATH, DIG_PATH}) {
        if (::access(tool, X_OK) != 0) {
            skip_or_fail(std::string(tool) + " is not installed");
            // Stops at the first tool that is absent, so the outcome is recorded once.
            return false;
        }
    }
    return true;
}

// What dig printed, asked `args` through the relay without recursion (an
// authoritative server is behind it, so dig has nothing to warn about);
// fails unless it exited 0.
dig_output dig(const std::vector<std::string>& args, std::string& printed) {
    // A single try, so that a lost or refused reply fails the test instead of being hidden by a
    // repeated query.
    std::vector<std::string> argv{DIG_PATH,     "@127.0.0.1", "-p",     "5555",
                                  "+norecurse", "+tries=1",   "+time=2"};
    // The options above stand before the name, where dig applies them to the whole run; a caller's
    // own options have to precede its name likewise.
    argv.insert(argv.end(), args.begin(), args.end());
    child_process run(argv);
    // dig exits 0 for any reply it receives, NXDOMAIN included, so this shows only that a reply
    // came; callers compare the status themselves. A failure here does not stop the test, and what
    // was printed is still parsed.
    EXPECT_EQ(run.wait_exit(DIG_WAIT), std::optional<int>(0)) << run.out() << run.err();
    // Handed back beside the parsed form so that callers can attach it to their failure messages
    // or search it.
    printed = run.out();
    return parse_dig(printed);
}

// The relay asking nsd, which serves zone().
class relay_with_nsd : public running_relay_test {
  protected:
    void SetUp() override {
        running_relay_test::SetUp();
        // A fatal failure or a skip in the base's SetUp returns from that function only, so
        // without this check nsd would be started for a test that has already ended.
        if (set_up_stopped()) {
            return;
        }
        if (tools_installed()) {
            // Asked for here and not in a constructor, where the call could not reach the derived
            // class's override.
            const zone served = zone_served();
            nsd.emplace(served.origin, served.text);
        }
    }
    virtual zone zone_served() const = 0;

    // Empty until SetUp has the zone, and left empty when a tool is absent.
    std::optional<nsd_server> nsd;
};

class interop : public relay_with_nsd, public testing::WithParamInterface<interop_case> {
  protected:
    // Each row brings its own zone, so nsd is started afresh for every case.
    zone zone_served() const override { return GetParam().served; }
};

TEST_P(interop, dig_through_the_relay_gets_the_zone_with_blocked_addresses_replaced) {
    const interop_case& c = GetParam();
    std::string printed;
    const dig_output out = dig({c.qname, c.qtype}, printed);
    EXPECT_EQ(out.status, c.status) << printed;
    EXPECT_EQ(out.answers, c.answers) << printed;
    // The right records are not enough: anything that parse_dig collected as a complaint about the
    // reply fails the case as well.
    EXPECT_EQ(out.complaints, std::vector<std::string>{}) << printed;
}

// The row names become part of the test names, which GoogleTest limits to letters, digits and
// underscores and requires to be unique.
INSTANTIATE_TEST_SUITE_P(names, interop, testing::ValuesIn(CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// "many.example": 40 addresses, a 670-byte answer, past the 512 bytes of a
// datagram without EDNS.
constexpr int MANY = 40;

std::string many_address(int i) {
    return "192.0.2." + std::to_string(100 + i);
}

// Kept at namespace scope because a zone holds only a pointer to its text. The lines can simply be
// appended, since EXAMPLE's text ends in a newline, and they take its $ORIGIN and $TTL.
const std::string WITH_MANY = [] {
    std::string text = EXAMPLE.text;
    // Header 12, question 18 and 40 records of 16 bytes (pointer 2, fixed part 10, address 4) make
    // the 670 bytes.
    for (int i = 1; i <= MANY; ++i) {
        text += "many A " + many_address(i) + "\n";
    }
    return text;
}();

// Over TCP: dig's own retry of a truncated answer, and dig asked to use it.
class interop_tcp : public relay_with_nsd {
  protected:
    zone zone_served() const override { return {EXAMPLE.origin, WITH_MANY.c_str()}; }
};

TEST_F(interop_tcp, dig_without_edns_gets_a_long_answer_whole_through_its_tcp_retry) {
    std::string printed;
    const dig_output out = dig({"+noedns", "many.example", "A"}, printed);
    // Proves that the UDP reply came truncated and that dig went on to TCP. Without this line, a
    // relay that sent the long answer whole in one datagram would pass too.
    EXPECT_THAT(printed, testing::HasSubstr(";; Truncated, retrying in TCP mode."));
    std::vector<std::string> expected;
    for (int i = 1; i <= MANY; ++i) {
        expected.push_back("many.example. 3600 IN A " + many_address(i));
    }
    EXPECT_EQ(out.status, "NOERROR") << printed;
    EXPECT_EQ(out.answers, expected) << printed;
    EXPECT_EQ(out.complaints, std::vector<std::string>{}) << printed;
}

// Here dig uses TCP from the start, so no UDP exchange comes first. One allowed and one disallowed
// name show that the replacement is made on this path as well.
TEST_F(interop_tcp, dig_over_tcp_gets_the_answer_with_blocked_addresses_replaced) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"one.example", "one.example. 3600 IN A 192.0.2.1"},
        {"ads.blocked.example", "ads.blocked.example. 3600 IN A 127.1.2.3"},
    };
    for (const auto& [qname, answer] : cases) {
        SCOPED_TRACE(qname);
        std::string printed;
        const dig_output out = dig({"+tcp", qname, "A"}, printed);
        EXPECT_EQ(out.status, "NOERROR") << printed;
        EXPECT_EQ(out.answers, std::vector<std::string>{answer}) << printed;
        EXPECT_EQ(out.complaints, std::vector<std::string>{}) << printed;
    }
}

// CNAME inspection, each way a build treats a disallowed name: www.example
// leads through edge.example to t.listed.example, under the list's entry
// listed.example, in nsd's own compression.
const zone CLOAKED{"example.", R"($ORIGIN example.
$TTL 3600
@              SOA   ns.example. hostmaster.example. 1 3600 900 604800 300
@              NS    ns.example.
ns             A     192.0.2.53
www            CNAME edge.example.
edge           CNAME t.listed.example.
t.listed       A     192.0.2.66
)"};

// The tail that the expected log lines share. The macro has to be a string literal to be joined at
// compile time. This string and the two below must stay above CNAME_CASES, which copies them
// during static initialization in order of definition.
const std::string BY_LIST = "by entry 'listed.example' of list '" TAVRIN_TEST_BLOCK_LIST "'";
const std::string WWW_CNAME = "www.example. 3600 IN CNAME edge.example.";
const std::string EDGE_CNAME = "edge.example. 3600 IN CNAME t.listed.example.";

// `relay` is the path of the program to run: each way of treating the name is a build of its own,
// not an option.
struct cname_case {
    const char* name;
    const char* relay;
    std::string status;
    std::vector<std::string> answers;
    // What the build logs of the disallowed name, behind the CNAME's line.
    std::string line;
};

void PrintTo(const cname_case& c, std::ostream* out) {
    *out << c.name;
}

// The zone and the query are the same in all rows, so the differences come from the build.
// Rewriting keeps both CNAMEs and replaces the address, the local answer is one A record with TTL
// 42 owned by the name asked for, NXDOMAIN has no records, and the dry run still delivers
// 192.0.2.66.
const std::vector<cname_case> CNAME_CASES{
    {"rewritten",
     TAVRIN_CNAMES_REDIRECT_RELAY_PATH,
     "NOERROR",
     {WWW_CNAME, EDGE_CNAME, "t.listed.example. 3600 IN A 127.1.2.3"},
     "Disallowed " + BY_LIST},
    {"answered_locally",
     TAVRIN_CNAMES_LOCAL_RELAY_PATH,
     "NOERROR",
     {"www.example. 42 IN A 127.1.2.3"},
     "Disallowed name answered in place of the upstream's response: A 127.1.2.3, " + BY_LIST},
    {"nxdomain",
     TAVRIN_CNAMES_NXDOMAIN_RELAY_PATH,
     "NXDOMAIN",
     {},
     "Disallowed name answered in place of the upstream's response: NXDOMAIN, " + BY_LIST},
    {"dry_run",
     TAVRIN_CNAMES_DRY_RUN_RELAY_PATH,
     "NOERROR",
     {WWW_CNAME, EDGE_CNAME, "t.listed.example. 3600 IN A 192.0.2.66"},
     "Dry run, relayed unchanged: would substitute with replacement address '127.1.2.3', " +
         BY_LIST},
};

class interop_cnames : public relay_with_nsd, public testing::WithParamInterface<cname_case> {
  protected:
    // Replaces the fixture's command, so that the relay under test is the row's build.
    std::vector<std::string> command() const override { return {GetParam().relay}; }
    zone zone_served() const override { return CLOAKED; }
};

// Checks both sides of one query: first what dig received, then what the relay logged about it.
TEST_P(interop_cnames, dig_gets_a_cname_to_a_listed_name_as_that_name) {
    const cname_case& c = GetParam();
    std::string printed;
    const dig_output out = dig({"www.example", "A"}, printed);
    EXPECT_EQ(out.status, c.status) << printed;
    EXPECT_EQ(out.answers, c.answers) << printed;
    EXPECT_EQ(out.complaints, std::vector<std::string>{}) << printed;
    const std::string cname =
        "Disallowed CNAME in the answer: edge.example -> t.listed.example, " + BY_LIST;
    const auto logged = [](const std::vector<log_line>& lines, const std::string& message) {
        // Compares the whole message, so a changed wording or list path fails, while other lines
        // may stand before or between the two.
        return std::any_of(lines.begin(), lines.end(),
                           [&](const log_line& l) { return l.message == message; });
    };
    // Throws unless both lines come.
    log_until([&](const std::vector<log_line>& seen) {
        // Both lines have to be among those seen so far, in either order; one alone keeps the wait
        // going.
        return logged(seen, cname) && logged(seen, c.line);
    });
}

INSTANTIATE_TEST_SUITE_P(modes, interop_cnames, testing::ValuesIn(CNAME_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
