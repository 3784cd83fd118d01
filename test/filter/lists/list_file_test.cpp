// A whole list: its counts, the skipped lines it reports, lines of any
// length and bytes, and files that are no lists.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "image_writer.hpp"
#include "list_file.hpp"
#include "name_matcher.hpp"
#include "temp_dir.hpp"

namespace {

using namespace std::string_literals;
using match_image::effect;
using testing::ElementsAre;
using testing::HasSubstr;

// The final 1 is the list number that the entries carry, and the name is what a refusal's text
// begins with.
const list_source LIST{"list.txt", list_role::block, 1};

// Keeps order and duplicates, so a comparison also notices a name read twice or out of turn.
std::vector<std::string> names_of(const std::vector<list_entry>& entries) {
    std::vector<std::string> names;
    for (const list_entry& entry : entries) {
        names.push_back(entry.name);
    }
    return names;
}

// lines counts everything read, comments and blank lines included; skipped counts only lines that
// should have held a name and did not.
struct file_case {
    const char* name;
    std::string text;
    std::vector<std::string> names;
    std::size_t lines;
    std::size_t skipped;
};

// GoogleTest finds this function by argument-dependent lookup and prints the case's name instead
// of the object's raw bytes.
void PrintTo(const file_case& c, std::ostream* out) {
    *out << c.name;
}

// 1,048,576 characters without a dot, space or newline. It has to be defined before the table that
// uses it.
const std::string MEGABYTE(1 << 20, 'x');

// The s suffix keeps the NUL bytes, where a plain literal would end at the first one. The byte
// order mark stands in a literal of its own because a hex escape takes in all hex digits that
// follow, here the 0 or b of the next text. A mark is dropped only at the start of the file, so
// the second line is skipped. A long line still yields a name that ends before the limit, but a
// name cut by it is not taken in shortened form.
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
    std::vector<list_entry> entries;
    const list_report report = read_list_text(LIST, c.text, entries);
    EXPECT_EQ(names_of(entries), c.names);
    // Duplicates count too: a.example in two spellings gives 2 entries.
    EXPECT_EQ(report.entries, c.names.size());
    EXPECT_EQ(report.lines, c.lines);
    EXPECT_EQ(report.skipped, c.skipped);
    for (const skipped_line& line : report.first_skipped) {
        EXPECT_LE(line.text.size(), 120u + 3) << "a long line is shown cut";
    }
}

// Test names may hold only letters, digits and underscores and must be unique, so two case names
// must differ in more than punctuation.
INSTANTIATE_TEST_SUITE_P(texts, list_file_read, testing::ValuesIn(FILE_CASES), [](const auto& row) {
    std::string name = row.param.name;
    for (char& c : name) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can have.
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
});

TEST(list_file_report, shows_the_first_skipped_lines_escaped_and_counts_the_rest) {
    std::string text = "[Adblock Plus 2.0]\n# header\n127.0.0.1 localhost\n0.0.0.0 ads.example\n";
    text += "@@||ok.example^\n||ok.example^$popup\r\n\x1bred\\\n";
    for (int i = 0; i < 6; ++i) {
        text += "bad..name\n";
    }
    std::vector<list_entry> entries;
    const list_report report = read_list_text(LIST, text, entries);
    // The counts add up: 2 comments, 2 entries, 1 machine name and 8 skipped lines make 13. The
    // exception is one of the 2 entries, not a group of its own.
    EXPECT_EQ(report.lines, 13u);
    EXPECT_EQ(report.comments, 2u);
    EXPECT_EQ(report.entries, 2u);
    EXPECT_EQ(report.exceptions, 1u);
    EXPECT_EQ(report.machine_names, 1u);
    EXPECT_EQ(report.skipped, 8u);
    // An ASSERT, since the lines below index into the vector and must not run if it is shorter.
    ASSERT_EQ(report.first_skipped.size(), SHOWN_SKIPPED);
    EXPECT_EQ(report.first_skipped[0].number, 6u);
    EXPECT_EQ(report.first_skipped[0].kind, line_kind::filter_rule);
    EXPECT_EQ(report.first_skipped[0].text, "||ok.example^$popup") << "shown without its CR";
    EXPECT_EQ(report.first_skipped[1].number, 7u);
    EXPECT_EQ(report.first_skipped[1].kind, line_kind::invalid);
    // The backslash is escaped as well, so a shown \x1b can only stand for the byte and never for
    // those four characters in the list.
    EXPECT_EQ(report.first_skipped[1].text, "\\x1bred\\x5c");
    EXPECT_EQ(report.first_skipped[4].number, 10u);
}

TEST(list_file_report, gives_each_name_its_effect_and_its_list) {
    const std::string text = "ads.example\n||imp.example^$important\n@@||ok.example^\n";
    std::vector<list_entry> entries;
    const list_report blocking = read_list_text(LIST, text, entries);
    EXPECT_EQ(blocking.important, 1u);
    EXPECT_EQ(blocking.exceptions, 1u);
    // An allow list's names are never blocked, whatever their lines say.
    read_list_text({"allow.txt", list_role::allow, 2}, text, entries);
    // Both reads append to the same vector, so the second list's three names follow the first's.
    // The same text gives block, important and exception in a block list, but allowed throughout
    // in an allow list.
    const std::vector<std::tuple<std::string, effect, std::uint16_t>> expected{
        {"ads.example", effect::block, 1},    {"imp.example", effect::important, 1},
        {"ok.example", effect::exception, 1}, {"ads.example", effect::allowed, 2},
        {"imp.example", effect::allowed, 2},  {"ok.example", effect::allowed, 2},
    };
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(std::tie(entries[i].name, entries[i].effect, entries[i].list), expected[i]) << i;
    }
}

// The reader passes on all four names; build_image reduces the three spellings of a.example to
// one, which leaves 2.
TEST(list_file_report, duplicates_are_dropped_from_the_image) {
    std::vector<list_entry> entries;
    read_list_text(LIST, "a.example\nA.EXAMPLE\n||a.example^\nb.example\n", entries);
    const std::vector<unsigned char> image =
        build_image(entries, {"built in", "list.txt"}, match_image::rule::substring);
    EXPECT_EQ(name_matcher(image).entries(), 2u);
}

// Lines of which FOREIGN_LINES or more are skipped, more than are read.
std::string lines_of(std::size_t skipped, std::size_t read, std::size_t comments) {
    std::string text;
    for (std::size_t i = 0; i < skipped; ++i) {
        text += "<div class=\"x\">\n";
    }
    for (std::size_t i = 0; i < read; ++i) {
        text += "0.0.0.0 host" + std::to_string(i) + ".example\n";
    }
    for (std::size_t i = 0; i < comments; ++i) {
        text += "# a note\n";
    }
    return text;
}

std::string random_bytes(std::size_t size) {
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(22);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    return bytes;
}

TEST(list_file_refusal, refuses_what_is_no_list_and_takes_what_is) {
    struct refusal_case {
        const char* name;
        std::string text;
        const char* refused;  // what the refusal says, or null
    };
    // A list is refused when at least 100 lines are skipped and these outnumber the lines read.
    // 100 against 99 is refused, and its 1000 comments stay out of the total of 199; 100 against
    // 100 is a tie and passes, and 99 against 1 is below the minimum. The web page has only 7
    // lines, so it fails for having no entry instead. An exception counts as an entry.
    const std::vector<refusal_case> cases{
        {"1 MiB of random bytes", random_bytes(1 << 20), "list.txt: is not a list: "},
        {"a web page",
         "<!DOCTYPE html>\n<html>\n<head><title>404 Not Found</title></head>\n"
         "<body>\n<h1>Not Found</h1>\n</body>\n</html>\n",
         "list.txt: yields no entry"},
        {"comments and the machine's names only", "# a list\n127.0.0.1 localhost\n",
         "list.txt: yields no entry"},
        {"exceptions only", "@@||ok.example^\n", nullptr},
        {"100 skipped, 99 read", lines_of(100, 99, 1000),
         "list.txt: is not a list: 100 of its 199 lines that are not comments skipped"},
        {"100 skipped, 100 read", lines_of(100, 100, 0), nullptr},
        {"99 skipped, 1 read", lines_of(99, 1, 0), nullptr},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<list_entry> entries;
        const std::optional<std::string> why = refusal(read_list_text(LIST, c.text, entries));
        if (c.refused == nullptr) {
            EXPECT_EQ(why, std::nullopt);
        } else {
            // Stops this test before the dereference below if there was no refusal.
            ASSERT_NE(why, std::nullopt);
            EXPECT_THAT(*why, HasSubstr(c.refused));
        }
    }
}

TEST(list_file_errors, name_the_file) {
    const temp_dir dir;
    const std::string fifo = (dir.path() / "fifo").string();
    // Nothing opens this FIFO for writing, so a plain blocking open for reading would hang the
    // test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<list_entry> entries;
    // A FIFO and a device would never end: refused before the first read.
    for (const std::string& path : {(dir.path() / "missing.txt").string(), dir.path().string(),
                                    fifo, std::string("/dev/zero")}) {
        try {
            read_list_file({path, list_role::block, 1}, entries);
            // Reached only if the read returns without throwing.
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
    // Lines of 22 to 25 bytes, 248,890 bytes in all. Each host has its own number, so a line lost,
    // doubled or broken at a chunk's end shows in the names.
    for (int i = 0; i < 10000; ++i) {
        text += "0.0.0.0 host" + std::to_string(i) + ".example\n";
    }
    // The temporary stream is closed at the end of this statement, so the whole text is in the
    // file before it is read.
    std::ofstream(path, std::ios::binary) << text;
    std::vector<list_entry> from_file;
    std::vector<list_entry> from_text;
    read_list_file({path, list_role::block, 1}, from_file);
    read_list_text({path, list_role::block, 1}, text, from_text);
    // Without this count two empty results would pass as equal.
    EXPECT_EQ(from_file.size(), 10000u);
    EXPECT_EQ(names_of(from_file), names_of(from_text));
}

}  // namespace
