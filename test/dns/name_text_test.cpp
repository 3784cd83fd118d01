/*
 * Checks two byte-level helpers for names. escape_for_log has to turn control bytes, the backslash
 * and bytes from 0x7f up into a backslash with three decimal digits, and leave other ASCII alone;
 * fold_case has to lower-case A to Z and nothing else.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "name_text.hpp"

namespace {

TEST(name_text, escapes_what_could_forge_a_log_line) {
    struct escape_case {
        std::string name;
        std::string escaped;
    };
    const std::vector<escape_case> cases = {
        {"www.example.com", "www.example.com"},
        {" ~", " ~"},
        {"\x1b[2Jx", "\\027[2Jx"},
        {"a\nINFO", "a\\010INFO"},
        {"\x1f", "\\031"},
        {"a\\b", "a\\092b"},
        {"\x7f", "\\127"},
        {"\xff\x80", "\\255\\128"},
        {std::string("a\0b", 3), "a\\000b"},
    };
    for (const escape_case& c : cases) {
        SCOPED_TRACE(c.escaped);
        EXPECT_EQ(escape_for_log(c.name), c.escaped);
    }
}

TEST(name_text, folds_ascii_letters_alone) {
    EXPECT_EQ(fold_case('A'), 'a');
    EXPECT_EQ(fold_case('Z'), 'z');
    // The bytes around the letters, and those that differ from a letter by 0x20 alone.
    for (const int c : {int{'@'}, int{'['}, int{'a'}, int{'z'}, int{'0'}, int{'-'}, 0xC1, 0xDA}) {
        // 0xC1 and 0xDA are 'A' and 'Z' with the top bit set, so a fold that ignored that bit
        // would change them.
        EXPECT_EQ(fold_case(static_cast<unsigned char>(c)), c);
    }
}

}  // namespace
