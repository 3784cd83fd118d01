/*
 * Checks string splitting and substring search against tables of small inputs, where the edge
 * cases are empty pieces, overlapping delimiters and embedded NUL bytes.
 */
#include "vorn/std/string.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using pieces = std::vector<std::string>;

struct split_case {
    std::string text;
    pieces expected;
};

// A text with n delimiters gives n + 1 pieces, empty ones included, so even empty text gives one
// piece.
TEST(vorn_string_split, char_delimiter_keeps_every_piece) {
    const split_case cases[] = {
        {"", {""}},
        {"a", {"a"}},
        {"a.", {"a", ""}},
        {".a", {"", "a"}},
        {"a..b", {"a", "", "b"}},
        {"a.b.c", {"a", "b", "c"}},
        {".", {"", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vorn::string::split(c.text, '.'), c.expected) << '"' << c.text << '"';
    }
}

// In "aaa" the match at 0 uses up two characters and leaves "a"; "aaaa" holds two matches and so
// gives three empty pieces.
TEST(vorn_string_split, text_delimiter_matches_left_to_right_without_overlap) {
    const split_case cases[] = {
        {"", {""}},           {"aaa", {"", "a"}}, {"aaaa", {"", "", ""}},
        {"xaay", {"x", "y"}}, {"x", {"x"}},       {"xa", {"xa"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vorn::string::split(c.text, "aa"), c.expected) << '"' << c.text << '"';
    }
}

// An empty search is found only in the text with an embedded NUL, not in "abc" or "". The s suffix
// keeps the bytes after a NUL, which a plain literal would lose.
TEST(vorn_string_contains, compares_bytes_exactly) {
    const struct {
        std::string text;
        std::string search;
        bool expected;
    } cases[] = {
        {"ads.example.com", "example", true},
        {"ads.example.com", "ads.example.com", true},
        {"ads.example.com", "Example", false},
        {"abc", "abcd", false},
        {"", "a", false},
        {"", "", false},
        {"abc", "", false},
        {"a\0b"s, "", true},
        {"a\0b"s, "\0b"s, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vorn::string::contains(c.text, c.search), c.expected)
            << testing::PrintToString(c.text) << " / " << testing::PrintToString(c.search);
    }
}

}  // namespace
