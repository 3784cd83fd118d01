// Which alias of an answer makes a forwarded response a disallowed name's,
// with what entry of what list, and when the question's own decision stands.
#include "cname_inspection.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dns_builder.hpp"
#include "image_writer.hpp"
#include "message_view.hpp"
#include "wire.hpp"

namespace {

using namespace dns;
using match_image::effect;

constexpr std::uint16_t DNAME = 39;

const std::vector<unsigned char> IMAGE =
    build_image({{"ads.test", effect::block, 1},
                 {"ok.ads.test", effect::exception, 2},
                 {"cdn.example", effect::allowed, 3},
                 {"blocked.example", effect::block, 0}},
                {"built in", "hosts.txt", "filters.txt", "allow.txt"}, match_image::rule::label);
const name_matcher LISTED(IMAGE);

struct alias_case {
    const char* name;
    std::string question;
    // Behind the question, which ends at 33 for www.example.org.
    std::vector<bytes> answers;
    // The entry and list of the alias that decides, if one does.
    std::optional<std::pair<std::string, std::string>> decided = std::nullopt;
    // The INFO line that names it; none when none decides.
    std::string line = "";
    const char* malformed = nullptr;
};

bytes response(const std::string& question, const std::vector<bytes>& answers) {
    message m(0x4242, dns::question(name(question)));
    for (const bytes& a : answers) {
        m.answer(a);
    }
    return m.encode();
}

TEST(cname_inspection, decides_by_the_first_disallowed_owner_or_target) {
    const std::string www = "www.example.org";
    const bytes a_record = record(pointer(45), A, 60, ipv4(192, 0, 2, 1));
    const std::vector<alias_case> cases{
        {"a target under an entry",
         www,
         {record(TO_QNAME, CNAME, 60, name("x.ads.test")), a_record},
         {{"ads.test", "hosts.txt"}},
         "Disallowed CNAME in the answer: www.example.org -> x.ads.test, by entry 'ads.test' of "
         "list 'hosts.txt'"},
        // The second owner points at the first RDATA, at 45.
        {"the second alias's target, in capitals",
         www,
         {record(TO_QNAME, CNAME, 60, name("edge.net")),
          record(pointer(45), CNAME, 60, name("X.ADS.TEST"))},
         {{"ads.test", "hosts.txt"}},
         "Disallowed CNAME in the answer: edge.net -> X.ADS.TEST, by entry 'ads.test' of list "
         "'hosts.txt'"},
        {"an owner the question does not lead to",
         www,
         {record(name("t.ads.test"), CNAME, 60, name("edge.net"))},
         {{"ads.test", "hosts.txt"}},
         "Disallowed CNAME in the answer: t.ads.test -> edge.net, by entry 'ads.test' of list "
         "'hosts.txt'"},
        // example.org, inside the question's name at 16.
        {"a DNAME",
         www,
         {record(pointer(16), DNAME, 60, name("blocked.example"))},
         {{"blocked.example", "built in"}},
         "Disallowed DNAME in the answer: example.org -> blocked.example, by entry "
         "'blocked.example' of list 'built in'"},
        {"an excepted target", www, {record(TO_QNAME, CNAME, 60, name("ok.ads.test"))}},
        {"an excepted target, then a disallowed one",
         www,
         {record(TO_QNAME, CNAME, 60, name("ok.ads.test")),
          record(pointer(45), CNAME, 60, name("y.ads.test"))},
         {{"ads.test", "hosts.txt"}},
         "Disallowed CNAME in the answer: ok.ads.test -> y.ads.test, by entry 'ads.test' of "
         "list 'hosts.txt'"},
        // An allow list's name is never blocked, whatever it leads to.
        {"an excepted question",
         "img.cdn.example",
         {record(TO_QNAME, CNAME, 60, name("x.ads.test"))}},
        // Disallowed already: the question's decision stands, and no alias is logged.
        {"a disallowed question",
         "www.blocked.example",
         {record(TO_QNAME, CNAME, 60, name("x.ads.test"))}},
        {"no alias", www, {record(TO_QNAME, A, 60, ipv4(192, 0, 2, 1))}},
        {"bytes that could forge the log",
         www,
         {record(TO_QNAME, CNAME, 60, labels({"\x1b[31m", "ads", "test"}))},
         {{"ads.test", "hosts.txt"}},
         "Disallowed CNAME in the answer: www.example.org -> \\027[31m.ads.test, by entry "
         "'ads.test' of list 'hosts.txt'"},
        // Read whatever the question decided.
        {"a loop behind a disallowed question",
         "www.blocked.example",
         {record(TO_QNAME, CNAME, 60, TO_QNAME)},
         std::nullopt,
         "",
         "the CNAME chain loops"},
    };
    const cname_inspection inspection(LISTED);
    for (const alias_case& c : cases) {
        SCOPED_TRACE(c.name);
        const bytes message = response(c.question, c.answers);
        alias_finding found;
        const std::string log = wire::stdout_of([&] {
            found =
                inspection.inspect(message_view(message), c.question, decide(LISTED, c.question));
        });
        EXPECT_STREQ(found.malformed, c.malformed);
        ASSERT_EQ(found.decided.has_value(), c.decided.has_value());
        if (c.decided) {
            EXPECT_EQ(found.decided->entries, 1u);
            EXPECT_EQ(found.decided->entry, c.decided->first);
            EXPECT_EQ(found.decided->list, c.decided->second);
            EXPECT_THAT(log, testing::HasSubstr(c.line));
            EXPECT_EQ(wire::occurrences(log, "Disallowed"), 1u) << log;
        } else {
            EXPECT_EQ(log, "");
        }
    }
}

}  // namespace
