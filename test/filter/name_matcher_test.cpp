// Names against entries under both matching rules, over images built by the
// same code as the build's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "image_writer.hpp"
#include "name_matcher.hpp"

namespace {

using namespace std::string_literals;
using match_image::rule;
using testing::HasSubstr;

struct name_case {
    std::string name;
    std::size_t substring;  // distinct entries held anywhere
    std::size_t label;      // distinct entries equal to the name or ending it after a '.'
};

void PrintTo(const name_case& c, std::ostream* out) {
    *out << '\'' << c.name << '\'';
}

const std::vector<std::string> ENTRIES{"ads.example", "example.org", "b.c", "c"};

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

TEST_P(name_matcher_rules, count_the_distinct_entries_a_name_matches) {
    const name_case& c = GetParam();
    const std::vector<unsigned char> substring = build_image(ENTRIES, rule::substring);
    const std::vector<unsigned char> label = build_image(ENTRIES, rule::label);
    EXPECT_EQ(name_matcher(substring).count(c.name), c.substring) << "substring rule";
    EXPECT_EQ(name_matcher(label).count(c.name), c.label) << "label rule";
}

INSTANTIATE_TEST_SUITE_P(names, name_matcher_rules, testing::ValuesIn(NAME_CASES));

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
    std::mt19937 random(20240501);
    const auto text = [&](std::size_t longest) {
        std::string t(1 + random() % longest, ' ');
        for (char& c : t) {
            c = "abA."[random() % 4];
        }
        return t;
    };
    std::vector<std::string> entries;
    for (int i = 0; i < 300; ++i) {
        std::string entry = text(6);
        std::transform(entry.begin(), entry.end(), entry.begin(),
                       [](char c) { return c == 'A' ? 'a' : c; });
        entries.push_back(entry);
    }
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
        const auto ending = std::count_if(entries.begin(), entries.end(), [&](const auto& e) {
            return folded == e || folded.ends_with("." + e);
        });
        ASSERT_EQ(name_matcher(substring).count(name), static_cast<std::size_t>(held)) << name;
        ASSERT_EQ(name_matcher(label).count(name), static_cast<std::size_t>(ending)) << name;
    }
}

struct broken_image {
    const char* name;
    void (*spoil)(std::vector<unsigned char>&);
    const char* message;
};

TEST(name_matcher_images, refuse_an_image_whose_header_does_not_hold) {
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
             image[32] = 0xFF;
             image[33] = 0xFF;
         },
         "runs past its end"},
    };
    for (const rule r : {rule::substring, rule::label}) {
        for (const broken_image& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<unsigned char> image = build_image(ENTRIES, r);
            c.spoil(image);
            try {
                name_matcher{image};
                ADD_FAILURE() << "the image was taken";
            } catch (const std::runtime_error& e) {
                EXPECT_THAT(e.what(), HasSubstr("The block image is unusable"));
                EXPECT_THAT(e.what(), HasSubstr(c.message));
            }
        }
    }
}

TEST(name_matcher_images, refuse_entries_that_are_not_folded) {
    EXPECT_THROW(build_image({"Ads.example"}, rule::label), std::invalid_argument);
    EXPECT_THROW(build_image({""}, rule::substring), std::invalid_argument);
    EXPECT_THROW(build_image({"ads\x80.example"}, rule::substring), std::invalid_argument);
}

}  // namespace
