// Names against entries under both matching rules, over images built by the
// same code as the build's: how many entries block a name, which exceptions
// win, and which entry and list decided.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "image_writer.hpp"
#include "name_matcher.hpp"

namespace {

using namespace std::string_literals;
using match_image::effect;
using match_image::rule;
using testing::HasSubstr;

// Both figures count entries, not places: an entry found twice in a name adds one.
struct name_case {
    std::string name;
    std::size_t substring;  // distinct entries held anywhere
    std::size_t label;      // distinct entries equal to the name or ending it after a '.'
};

// Streams the whole string by its length, so a name with a zero byte in it is not cut short in the
// failure text.
void PrintTo(const name_case& c, std::ostream* out) {
    *out << '\'' << c.name << '\'';
}

// Chosen to overlap: ads.example.org holds the first two entries, which share the bytes of
// "example", and "c" is the end of "b.c". A new entry can change the counts of many rows below.
const std::vector<std::string> ENTRIES{"ads.example", "example.org", "b.c", "c"};

// The label figure needs the entry to end the name and to start it or follow a dot. So
// notads.example holds ads.example but counts 0 by label. The s suffix on names with a zero byte
// keeps that byte and what follows it; a plain literal would end there when made into a string.
const std::vector<name_case> NAME_CASES{
    {"ads.example", 1, 1},
    {"x.ads.example", 1, 1},
    {"notads.example", 1, 0},
    {"ads.example.org", 2, 1},
    {"ads.example.net", 1, 0},
    {"ADS.Example", 1, 1},
    {"x.ADS.EXAMPLE", 1, 1},
    {"ads.exampl", 0, 0},
    {"ads-example", 0, 0},
    {"example.ads", 0, 0},
    {"", 0, 0},
    // Two entries, one inside the other.
    {"a.b.c", 2, 2},
    {"A.B.C", 2, 2},
    // An entry held three times counts once.
    {"c.c.c", 1, 1},
    {"abc", 1, 0},
    // Bytes no entry holds.
    {"ads.example\0"s, 1, 0},
    {"\0ads.example"s, 1, 0},
    {"\xff.ads.example", 1, 1},
    {"..ads.example", 1, 1},
};

class name_matcher_rules : public testing::TestWithParam<name_case> {};

// Puts the same entries into an image for each rule, so a difference between the two counts comes
// from the rule alone. Names with capitals have to match the lower-case entries.
TEST_P(name_matcher_rules, count_the_distinct_entries_a_name_matches) {
    const name_case& c = GetParam();
    const std::vector<unsigned char> substring = build_image(ENTRIES, rule::substring);
    const std::vector<unsigned char> label = build_image(ENTRIES, rule::label);
    EXPECT_EQ(name_matcher(substring).count(c.name), c.substring) << "substring rule";
    EXPECT_EQ(name_matcher(label).count(c.name), c.label) << "label rule";
}

// No name generator here: the names hold dots and other bytes that GoogleTest refuses in a test
// name, so the rows are numbered.
INSTANTIATE_TEST_SUITE_P(names, name_matcher_rules, testing::ValuesIn(NAME_CASES));

// Lists as the build numbers them, and entries of every effect: plain ones,
// exceptions that win over them, important ones that win over exceptions,
// and allow list entries that win over all, the built-in ones included.
const std::vector<std::string> LISTS{"built in", "hosts.txt", "filters.txt", "allow.txt"};
// The last field is an index into LISTS, so 1 stands for hosts.txt. A name given more than once
// ends up as one entry with its greatest effect: cdn.example is blocked by list 1 and allowed by
// list 3, and stays as allowed from allow.txt.
const std::vector<list_entry> EFFECT_ENTRIES{
    {"ads.example", effect::block, 1},
    {"ads.example", effect::block, 2},  // the first list to give it is kept
    {"ok.ads.example", effect::exception, 2},
    {"tracker.example", effect::important, 2},
    {"x.tracker.example", effect::exception, 2},
    {"safe.tracker.example", effect::allowed, 3},
    {"cdn.example", effect::block, 1},
    {"cdn.example", effect::allowed, 3},
    {"blocked.example", effect::block, 0},
    {"mail.blocked.example", effect::allowed, 3},
};

// The expected result of one match. When an exception or an allow list entry wins, entries is 0
// while entry and list still name the winner.
struct decided {
    std::size_t entries;
    std::string entry;  // as the name has it
    std::string list;
};

struct effect_case {
    std::string name;
    decided substring;
    decided label;
};

void PrintTo(const effect_case& c, std::ostream* out) {
    *out << '\'' << c.name << '\'';
}

// No entry matched at all, which the empty entry tells apart from a name let through by an
// exception. It stands above EFFECT_CASES because the rows copy it while that table is being
// initialised.
const decided NONE{0, "", ""};

// Two rows traced: notok.ads.example holds ok.ads.example, but after a "t" and not a dot, so the
// exception wins only by substring and by label ads.example blocks. And
// ads.example.x.tracker.example holds two blocking entries and an exception; the important
// tracker.example outranks the exception, so the count is 2 by substring, but 1 by label, where
// ads.example does not end the name.
const std::vector<effect_case> EFFECT_CASES{
    {"ads.example", {1, "ads.example", "hosts.txt"}, {1, "ads.example", "hosts.txt"}},
    {"WWW.Ads.Example", {1, "Ads.Example", "hosts.txt"}, {1, "Ads.Example", "hosts.txt"}},
    {"notads.example", {1, "ads.example", "hosts.txt"}, NONE},
    // An exception covers its subdomains, and every name holding it.
    {"ok.ads.example", {0, "ok.ads.example", "filters.txt"}, {0, "ok.ads.example", "filters.txt"}},
    {"a.ok.ads.example",
     {0, "ok.ads.example", "filters.txt"},
     {0, "ok.ads.example", "filters.txt"}},
    {"ok.ads.example.org", {0, "ok.ads.example", "filters.txt"}, NONE},
    {"notok.ads.example", {0, "ok.ads.example", "filters.txt"}, {1, "ads.example", "hosts.txt"}},
    // An important entry beats an exception, an allow list beats both.
    {"x.tracker.example",
     {1, "tracker.example", "filters.txt"},
     {1, "tracker.example", "filters.txt"}},
    {"safe.tracker.example",
     {0, "safe.tracker.example", "allow.txt"},
     {0, "safe.tracker.example", "allow.txt"}},
    {"cdn.example", {0, "cdn.example", "allow.txt"}, {0, "cdn.example", "allow.txt"}},
    // Exceptions apply to the built-in entries too.
    {"www.blocked.example", {1, "blocked.example", "built in"}, {1, "blocked.example", "built in"}},
    {"mail.blocked.example",
     {0, "mail.blocked.example", "allow.txt"},
     {0, "mail.blocked.example", "allow.txt"}},
    // Every blocking entry counts; the greatest effect names the entry.
    {"tracker.example.ads.example",
     {2, "tracker.example", "filters.txt"},
     {1, "ads.example", "hosts.txt"}},
    {"ads.example.x.tracker.example",
     {2, "tracker.example", "filters.txt"},
     {1, "tracker.example", "filters.txt"}},
    {"other.example", NONE, NONE},
};

class name_matcher_effects : public testing::TestWithParam<effect_case> {};

TEST_P(name_matcher_effects, decide_by_the_greatest_effect_and_name_its_entry_and_list) {
    const effect_case& c = GetParam();
    for (const rule r : {rule::substring, rule::label}) {
        // Both rules run in one test, so the trace tells which of them a failure belongs to.
        SCOPED_TRACE(r == rule::label ? "label rule" : "substring rule");
        const std::vector<unsigned char> image = build_image(EFFECT_ENTRIES, LISTS, r);
        const name_matcher matcher(image);
        const decided& want = r == rule::label ? c.label : c.substring;
        const name_match got = matcher.match(c.name);
        EXPECT_EQ(got.entries, want.entries);
        EXPECT_EQ(got.entry, want.entry);
        EXPECT_EQ(got.list, want.list);
        // count() has to agree with match(), including the 0 it gives when an exception or an
        // allow list entry decides.
        EXPECT_EQ(matcher.count(c.name), want.entries);
    }
}

INSTANTIATE_TEST_SUITE_P(names, name_matcher_effects, testing::ValuesIn(EFFECT_CASES));

// The ten given entries have eight distinct names. cdn.example counts once, as an exception
// because allowed outranks block, and the repeated ads.example counts once as blocking: 3 + 5 = 8.
TEST(name_matcher_images, count_blocking_entries_and_exceptions_apart) {
    for (const rule r : {rule::substring, rule::label}) {
        const name_matcher matcher(build_image(EFFECT_ENTRIES, LISTS, r));
        EXPECT_EQ(matcher.entries(), 3u) << "ads, tracker and blocked.example";
        EXPECT_EQ(matcher.exceptions(), 5u);
    }
}

// An image with no entries is still a usable one: it loads, keeps its rule and matches nothing.
TEST(name_matcher_images, without_entries_match_nothing) {
    for (const rule r : {rule::substring, rule::label}) {
        const std::vector<unsigned char> image = build_image({}, r);
        const name_matcher matcher(image);
        EXPECT_EQ(matcher.entries(), 0u);
        EXPECT_EQ(matcher.rule(), r);
        EXPECT_EQ(matcher.count("ads.example"), 0u);
    }
}

// The automaton's failures and outputs against the plain definitions, over
// entries and names from a small alphabet where they overlap in every way.
TEST(name_matcher_images, agree_with_the_plain_rules_on_random_names) {
    // A fixed seed, and the standard fixes the numbers this generator yields, so a failing name
    // comes up again on the next run.
    std::mt19937 random(20240501);
    const auto text = [&](std::size_t longest) {
        // Lengths run from 1 to longest, both included.
        std::string t(1 + random() % longest, ' ');
        for (char& c : t) {
            // Four characters, so % 4 reaches each of them and never the zero byte that ends the
            // literal. The capital A is there to exercise the folding of letter case.
            c = "abA."[random() % 4];
        }
        return t;
    };
    std::vector<std::string> entries;
    for (int i = 0; i < 300; ++i) {
        std::string entry = text(6);
        // build_image throws on capitals, so entries are folded first. Names further down keep
        // theirs, because the matcher has to deal with them.
        std::transform(entry.begin(), entry.end(), entry.begin(),
                       [](char c) { return c == 'A' ? 'a' : c; });
        entries.push_back(entry);
    }
    // Built before the duplicates are removed, so that build_image gets repeated entries and has
    // to count each once. Sorting and erasing afterwards gives the plain rules the same set of
    // distinct entries.
    const std::vector<unsigned char> substring = build_image(entries, rule::substring);
    const std::vector<unsigned char> label = build_image(entries, rule::label);
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    for (int i = 0; i < 3000; ++i) {
        const std::string name = text(16);
        std::string folded = name;
        std::transform(folded.begin(), folded.end(), folded.begin(),
                       [](char c) { return c == 'A' ? 'a' : c; });
        const auto held = std::count_if(entries.begin(), entries.end(), [&](const auto& e) {
            return folded.find(e) != std::string::npos;
        });
        // The label rule spelled out: with the entry "a", the names "a" and "b.a" match, while
        // "ba" only holds it.
        const auto ending = std::count_if(entries.begin(), entries.end(), [&](const auto& e) {
            return folded == e || folded.ends_with("." + e);
        });
        ASSERT_EQ(name_matcher(substring).count(name), static_cast<std::size_t>(held)) << name;
        ASSERT_EQ(name_matcher(label).count(name), static_cast<std::size_t>(ending)) << name;
    }
}

// The same with effects: each name against the plain definition of the
// greatest effect and of the entry that decides (of the greatest effect, the
// one that starts last in the name, the longest of those).
TEST(name_matcher_images, agree_with_the_plain_rules_on_random_effects) {
    std::mt19937 random(20250101);
    // Entries of two bytes or more: a one-byte one would decide most names.
    const auto text = [&](std::size_t shortest, std::size_t longest) {
        // From shortest to longest, both included: text(2, 5) gives 2 + (0 to 3) characters.
        std::string t(shortest + random() % (longest - shortest + 1), ' ');
        for (char& c : t) {
            c = "abc."[random() % 4];
        }
        return t;
    };
    const std::vector<std::string> lists{"built in", "one", "two"};
    std::vector<list_entry> given;
    for (int i = 0; i < 300; ++i) {
        // Mostly plain entries, as lists are.
        const unsigned roll = random() % 10;
        // Rolls 0 to 6 give block, about seven in ten. Rolls 7, 8 and 9 become 1, 2 and 3, which
        // relies on the other three effects having those values; a change to the numbering of the
        // enum has to be followed here.
        const effect e = roll < 7 ? effect::block : static_cast<effect>(roll - 6);
        // Braces evaluate their parts from left to right, so the text is drawn before the list
        // number and the sequence is the same with every compiler. The number is an index into
        // lists, hence % 3.
        given.push_back({text(2, 5), e, static_cast<std::uint16_t>(random() % 3)});
    }
    // What the image keeps of each name: the greatest effect, its first list.
    std::map<std::string, list_entry> kept;
    for (const list_entry& entry : given) {
        const auto [at, added] = kept.emplace(entry.name, entry);
        // Strictly greater, so on equal effects the earlier list stays. If list 1 blocks a name,
        // list 2 excepts it and list 0 excepts it too, what is kept is the exception from list 2.
        if (!added && entry.effect > at->second.effect) {
            at->second = entry;
        }
    }
    for (const rule r : {rule::substring, rule::label}) {
        const std::vector<unsigned char> image = build_image(given, lists, r);
        const name_matcher matcher(image);
        // Declared inside the loop, so each rule has to meet all the effects by itself.
        std::map<effect, int> decided_by;  // so that every case is met
        for (int i = 0; i < 3000; ++i) {
            const std::string name = text(1, 14);
            std::size_t blocking = 0;
            const list_entry* decider = nullptr;
            std::size_t decider_start = 0;
            for (const auto& [entry_name, entry] : kept) {
                // Where the entry starts in the name, or npos if it does not match. By label it
                // can only sit at the end; by substring rfind takes the last place, so "ab" in
                // "ab.ab" starts at 3.
                const std::size_t start =
                    r == rule::label ? (name == entry_name || name.ends_with("." + entry_name)
                                            ? name.size() - entry_name.size()
                                            : std::string::npos)
                                     : name.rfind(entry_name);
                if (start == std::string::npos) {
                    continue;
                }
                // Counts blocking entries whether or not they decide; whether the total is used
                // depends on the decider found at the end.
                blocking += match_image::blocks(entry.effect) ? 1 : 0;
                const auto rank = [](const list_entry& e, std::size_t s) {
                    // Tuples compare from left to right: effect first, then start, then length.
                    // With equal effects in "ab.abc", "ab" and "abc" both start last at 3 and the
                    // longer one wins. Two different entries cannot tie, as the same start and
                    // length would make them the same text, so the order of the map does not
                    // matter.
                    return std::tuple(e.effect, s, e.name.size());
                };
                // The null test comes first, so *decider is read only once there is one. The
                // pointer stays good because kept is not changed any more.
                if (decider == nullptr || rank(entry, start) > rank(*decider, decider_start)) {
                    decider = &entry;
                    decider_start = start;
                }
            }
            const name_match got = matcher.match(name);
            // A name that no entry matches is counted under block, together with those a blocking
            // entry decides.
            ++decided_by[decider == nullptr ? effect::block : decider->effect];
            if (decider == nullptr) {
                ASSERT_EQ(got.entries, 0u) << name;
                ASSERT_TRUE(got.entry.empty()) << name;
                continue;
            }
            // An exception or allow list entry as decider brings the count to 0, however many
            // blocking entries the name holds.
            ASSERT_EQ(got.entries, match_image::blocks(decider->effect) ? blocking : 0) << name;
            // The entry has to be a view into the name itself, not a copy, or this pointer
            // difference would mean nothing. It also tells apart two places with the same text,
            // which comparing the text alone would not.
            ASSERT_EQ(got.entry.data() - name.data(), static_cast<std::ptrdiff_t>(decider_start))
                << name;
            ASSERT_EQ(got.entry, decider->name) << name;
            ASSERT_EQ(got.list, lists[decider->list]) << name;
            ASSERT_EQ(matcher.count(name), got.entries) << name;
        }
        // Keeps the random data honest: if a change to the seed, lengths or alphabet left an
        // effect deciding 20 names or fewer, the comparison above would hardly test it. An effect
        // that was not met reads as 0 and fails here.
        for (const effect e :
             {effect::block, effect::exception, effect::important, effect::allowed}) {
            EXPECT_GT(decided_by[e], 20) << static_cast<int>(e);
        }
    }
}

// One way to spoil a good image and a part of the error text it has to cause. The lambdas capture
// nothing, so they convert to the plain function pointer.
struct broken_image {
    const char* name;
    void (*spoil)(std::vector<unsigned char>&);
    const char* message;
};

TEST(name_matcher_images, refuse_an_image_whose_header_does_not_hold) {
    // Each row spoils one thing, and its message shows that the intended check refused the image.
    // The bare indices 0, 8, 12, 15 and 16 are places in the header and have to follow any change
    // to its layout; the offsetof rows follow by themselves.
    const std::vector<broken_image> cases{
        {"cut to its header's half", [](auto& image) { image.resize(32); }, "32 bytes long"},
        {"another format", [](auto& image) { image[0] = 'X'; }, "not one this relay reads"},
        {"another version", [](auto& image) { image[8] = 9; }, "not one this relay reads"},
        {"another byte order", [](auto& image) { std::swap(image[12], image[15]); },
         "another byte order"},
        {"an unknown rule", [](auto& image) { image[16] = 7; }, "rule 7 is unknown"},
        {"one byte short", [](auto& image) { image.pop_back(); }, "but has"},
        {"a section past the end",
         [](auto& image) {
             // Only the header changes and the image keeps its length, so it is the section
             // reaching too far that has to be noticed.
             image[offsetof(match_image::header, count)] = 0xFF;
             image[offsetof(match_image::header, count) + 1] = 0xFF;
         },
         "runs past its end"},
        {"the list names past the end",
         [](auto& image) { image[offsetof(match_image::header, list_names) + 3] = 0x7F; },
         "its list names run past its end"},
    };
    for (const rule r : {rule::substring, rule::label}) {
        for (const broken_image& c : cases) {
            SCOPED_TRACE(c.name);
            // Built anew for each case, because spoil changes the image in place.
            std::vector<unsigned char> image = build_image(ENTRIES, r);
            c.spoil(image);
            try {
                // The braces matter: name_matcher(image); would be read as the declaration of a
                // new variable called image, and the spoiled image would not be looked at.
                name_matcher{image};
                ADD_FAILURE() << "the image was taken";
            } catch (const std::runtime_error& e) {
                // Checks the opening shared by all these errors, then the part that belongs to the
                // case.
                EXPECT_THAT(e.what(), HasSubstr("The block image is unusable"));
                EXPECT_THAT(e.what(), HasSubstr(c.message));
            }
        }
    }
}

TEST(name_matcher_images, refuse_entries_that_are_not_folded) {
    // Entries must be lower case already, not empty and free of bytes such as 0x80. An empty entry
    // would be held by every name under the substring rule. The escape \x80 ends at the dot, which
    // is not a hex digit.
    EXPECT_THROW(build_image({"Ads.example"}, rule::label), std::invalid_argument);
    EXPECT_THROW(build_image({""}, rule::substring), std::invalid_argument);
    EXPECT_THROW(build_image({"ads\x80.example"}, rule::substring), std::invalid_argument);
}

}  // namespace
