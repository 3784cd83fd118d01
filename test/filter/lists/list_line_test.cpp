// What each line of a block list yields: the formats read, what is skipped,
// and the limits of a name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "list_line.hpp"

namespace {

using namespace std::string_literals;

using match_image::effect;

struct line_case {
    std::string line;
    line_kind kind;
    std::vector<std::string> names;
    std::size_t machine_names = 0;
    effect does = effect::block;
};

void PrintTo(const line_case& c, std::ostream* out) {
    *out << '\'' << c.line << '\'';
}

const std::string LABEL_63(63, 'a');
// 253 bytes: three labels of 63 and one of 61, joined by three dots.
const std::string NAME_253 =
    LABEL_63 + '.' + LABEL_63 + '.' + LABEL_63 + '.' + std::string(61, 'b');

constexpr line_kind NAMES = line_kind::names;
constexpr line_kind COMMENT = line_kind::comment;
constexpr line_kind FILTER = line_kind::filter_rule;
constexpr line_kind INVALID = line_kind::invalid;

const std::vector<line_case> LINE_CASES{
    // Hosts lines: any address, one or more names, a comment after them.
    {"0.0.0.0 ads.example", NAMES, {"ads.example"}},
    {"127.0.0.1\tads.example  tracker.example # ad servers",
     NAMES,
     {"ads.example", "tracker.example"}},
    {":: ads.example", NAMES, {"ads.example"}},
    {"::1 ads.example", NAMES, {"ads.example"}},
    {"2001:db8::7 ads.example", NAMES, {"ads.example"}},
    {"192.0.2.7 ads.example#no space before it", INVALID, {}},
    {"0.0.0.0", INVALID, {}},
    {"0.0.0.0 # nothing but a comment", INVALID, {}},
    {"010.0.0.1 ads.example", INVALID, {}},
    {"0.0.0.0 ads.example bad!name", INVALID, {}},
    // Bare names, letter case, a trailing dot, CR LF.
    {"ads.example", NAMES, {"ads.example"}},
    {"  Ads.EXAMPLE.  # note", NAMES, {"ads.example"}},
    {"0.0.0.0 ads.example\r", NAMES, {"ads.example"}},
    {"under_score-dash.example", NAMES, {"under_score-dash.example"}},
    {"ads.example tracker.example", INVALID, {}},
    // Filter lines: only ||name^, optionally $important, and @@||name^.
    {"||ads.example^", NAMES, {"ads.example"}},
    {"||Ads.Example.^$important", NAMES, {"ads.example"}, 0, effect::important},
    {"@@||ads.example^", NAMES, {"ads.example"}, 0, effect::exception},
    {"@@||Ads.Example.^\r", NAMES, {"ads.example"}, 0, effect::exception},
    {"@@||localhost^", NAMES, {}, 1, effect::exception},
    {"@@||ads.example^$important", FILTER, {}},
    {"@@||ads.example^$document", FILTER, {}},
    {"@@||ads.example^|", FILTER, {}},
    {"@@ads.example", FILTER, {}},
    {"@@|https://ads.example/", FILTER, {}},
    {"||ads.example^ ! a note", FILTER, {}},
    {"||ads.example^$third-party", FILTER, {}},
    {"||ads.example^|", FILTER, {}},
    {"||ads.example/banner^", FILTER, {}},
    {"||*.ads.example^", FILTER, {}},
    {"||ads.example", FILTER, {}},
    {"|https://ads.example/", FILTER, {}},
    {"/ad[0-9]+\\.example/", FILTER, {}},
    {"*.ads.example", FILTER, {}},
    {"example.org##.banner", FILTER, {}},
    {"[Adblock Plus 2.0", FILTER, {}},
    // Comments and blank lines; a filter list's header is one too.
    {"[Adblock Plus 2.0]", COMMENT, {}},
    {"[AdBlock]\r", COMMENT, {}},
    {"# 0.0.0.0 ads.example", COMMENT, {}},
    {"! Title: a filter list", COMMENT, {}},
    {"", COMMENT, {}},
    {" \t ", COMMENT, {}},
    {"\r", COMMENT, {}},
    // The machine's own names are left out.
    {"127.0.0.1 localhost localhost.localdomain", NAMES, {}, 2},
    {"::1 ip6-localhost ip6-loopback ads.example", NAMES, {"ads.example"}, 2},
    {"255.255.255.255 broadcasthost", NAMES, {}, 1},
    {"0.0.0.0 0.0.0.0", NAMES, {}, 1},
    {"LocalHost", NAMES, {}, 1},
    {"||localhost^", NAMES, {}, 1},
    // Names that are not names.
    {"ads..example", INVALID, {}},
    {".ads.example", INVALID, {}},
    {"ads.example..", INVALID, {}},
    {".", INVALID, {}},
    {"ads\0.example"s, INVALID, {}},
    {"0.0.0.0\0 ads.example"s, INVALID, {}},
    {"\xc3\xa9t\xc3\xa9.example", INVALID, {}},
    {"\xff\xfe", INVALID, {}},
    {"ads.example\r\r", INVALID, {}},
    // The limits: a label of 63 bytes and a name of 253, and one past each.
    {LABEL_63 + ".example", NAMES, {LABEL_63 + ".example"}},
    {LABEL_63 + "a.example", INVALID, {}},
    {NAME_253, NAMES, {NAME_253}},
    {NAME_253 + ".", NAMES, {NAME_253}},
    {NAME_253 + "b", INVALID, {}},
};

class list_line_read : public testing::TestWithParam<line_case> {};

TEST_P(list_line_read, yields_its_names_or_its_kind) {
    const line_case& c = GetParam();
    const list_line read = read_list_line(c.line);
    EXPECT_EQ(read.kind, c.kind);
    EXPECT_EQ(read.names, c.names);
    EXPECT_EQ(read.machine_names, c.machine_names);
    if (c.kind == NAMES) {
        EXPECT_EQ(read.effect, c.does);
    }
}

INSTANTIATE_TEST_SUITE_P(lines, list_line_read, testing::ValuesIn(LINE_CASES));

}  // namespace
