// A whole list: its counts, the skipped lines it reports, and lines of any
// length and bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "image_writer.hpp"
#include "list_file.hpp"
#include "name_matcher.hpp"
#include "temp_dir.hpp"

namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using testing::HasSubstr;

struct file_case {
    const char* name;
    std::string text;
    std::vector<std::string> names;
    std::size_t lines;
    std::size_t skipped;
};

void PrintTo(const file_case& c, std::ostream* out) {
    *out << c.name;
}

const std::string MEGABYTE(1 << 20, 'x');

const std::vector<file_case> FILE_CASES{
    {"no final newline", "a.example\nb.example", {"a.example", "b.example"}, 2, 0},
    {"CR LF endings", "a.example\r\n0.0.0.0 b.example\r\n", {"a.example", "b.example"}, 2, 0},
    {"empty", "", {}, 0, 0},
    {"a final blank line", "a.example\n\n", {"a.example"}, 2, 0},
    {"duplicates kept for the image to drop",
     "a.example\nA.example.\n",
     {"a.example", "a.example"},
     2,
     0},
    {"a line of 1 MB", "a.example\n" + MEGABYTE + "\nb.example", {"a.example", "b.example"}, 3, 1},
    {"a comment of 1 MB", "# " + MEGABYTE + "\nb.example\n", {"b.example"}, 2, 0},
    {"a comment of 1 MB behind a name", "0.0.0.0 a.example # " + MEGABYTE, {"a.example"}, 1, 0},
    {"a name cut by the limit", "0.0.0.0 " + MEGABYTE + ".example # x", {}, 1, 1},
    {"NUL bytes", "a.example\n\0\0\0\nb\0.example\n"s, {"a.example"}, 3, 2},
    {"a lone CR is no line end", "a.example\rb.example\n", {}, 1, 1},
    {"a byte order mark",
     "\xEF\xBB\xBF"
     "0.0.0.0 a.example\n\xEF\xBB\xBF"
     "b.example\n",
     {"a.example"},
     2,
     1},
};

class list_file_read : public testing::TestWithParam<file_case> {};

TEST_P(list_file_read, takes_every_name_and_counts_every_skipped_line) {
    const file_case& c = GetParam();
    std::vector<std::string> names;
    const list_report report = read_list_text("list.txt", c.text, names);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(report.entries, c.names.size());
    EXPECT_EQ(report.lines, c.lines);
    EXPECT_EQ(report.skipped, c.skipped);
    for (const skipped_line& line : report.first_skipped) {
        EXPECT_LE(line.text.size(), 120u + 3) << "a long line is shown cut";
    }
}

INSTANTIATE_TEST_SUITE_P(texts, list_file_read, testing::ValuesIn(FILE_CASES), [](const auto& row) {
    std::string name = row.param.name;
    for (char& c : name) {
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
});

TEST(list_file_report, shows_the_first_skipped_lines_escaped_and_counts_the_rest) {
    std::string text = "# header\n127.0.0.1 localhost\n0.0.0.0 ads.example\n";
    text += "@@||ok.example^\n\x1bred\\\n";
    for (int i = 0; i < 6; ++i) {
        text += "bad..name\n";
    }
    std::vector<std::string> names;
    const list_report report = read_list_text("list.txt", text, names);
    EXPECT_EQ(report.lines, 11u);
    EXPECT_EQ(report.entries, 1u);
    EXPECT_EQ(report.machine_names, 1u);
    EXPECT_EQ(report.skipped, 8u);
    ASSERT_EQ(report.first_skipped.size(), SHOWN_SKIPPED);
    EXPECT_EQ(report.first_skipped[0].number, 4u);
    EXPECT_EQ(report.first_skipped[0].kind, line_kind::filter_rule);
    EXPECT_EQ(report.first_skipped[0].text, "@@||ok.example^");
    EXPECT_EQ(report.first_skipped[1].number, 5u);
    EXPECT_EQ(report.first_skipped[1].kind, line_kind::invalid);
    EXPECT_EQ(report.first_skipped[1].text, "\\x1bred\\x5c");
    EXPECT_EQ(report.first_skipped[4].number, 8u);
}

TEST(list_file_report, duplicates_are_dropped_from_the_image) {
    std::vector<std::string> names;
    read_list_text("list.txt", "a.example\nA.EXAMPLE\n||a.example^\nb.example\n", names);
    const std::vector<unsigned char> image = build_image(names, match_image::rule::substring);
    EXPECT_EQ(name_matcher(image).entries(), 2u);
}

TEST(list_file_errors, name_the_file) {
    const temp_dir dir;
    std::vector<std::string> names;
    for (const std::string& path : {(dir.path() / "missing.txt").string(), dir.path().string()}) {
        try {
            read_list_file(path, names);
            ADD_FAILURE() << "read " << path;
        } catch (const list_error& e) {
            EXPECT_THAT(e.what(), HasSubstr(path));
        }
    }
}

TEST(list_file_errors, a_readable_file_reads_as_its_text_does) {
    const temp_dir dir;
    const std::string path = (dir.path() / "list.txt").string();
    // Longer than the reader's chunk, with a line across the chunk's end.
    std::string text;
    for (int i = 0; i < 10000; ++i) {
        text += "0.0.0.0 host" + std::to_string(i) + ".example\n";
    }
    std::ofstream(path, std::ios::binary) << text;
    std::vector<std::string> from_file;
    std::vector<std::string> from_text;
    read_list_file(path, from_file);
    read_list_text(path, text, from_text);
    EXPECT_EQ(from_file.size(), 10000u);
    EXPECT_EQ(from_file, from_text);
}

}  // namespace
