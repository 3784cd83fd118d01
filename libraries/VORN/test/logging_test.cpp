/*
 * Checks what a log call produces, from the printf-style message through the line template to
 * stdout, stderr or a console writer. Most tests set fields of the global loggingFormat and then
 * either run a real log call inside capture, or use expand to get the line back as a string
 * without writing it. Expected lines, error texts and tag slots are spelled out literally, so a
 * change to the template syntax or the tag hash shows up here. The tests on the tag table,
 * stripANSI and ensureHasDigits need no settings and run without the fixture.
 */
#include "vorn/std/logging.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "log_test_support.hpp"
#include "vorn/std/log_tags.hpp"
#include "vorn/std/log_template.hpp"
#include "vorn/std/logging_internal.hpp"

namespace {

using namespace vorn::logging;
using namespace std::string_literals;

// Has directories in it so that the shortened form, relay.cpp, can be told from the full path.
constexpr const char* SOURCE = "src/dir/relay.cpp";
constexpr int LINE = 42;

struct output {
    std::string out;
    std::string err;
};

// Runs a callable and returns what it wrote to both standard streams. Calls must not nest, because
// GoogleTest allows one capture per stream at a time, and run must not throw, or the captures
// would stay open. An ASSERT inside run leaves only the callable, not the test.
template <typename F>
output capture(F&& run) {
    // Text still buffered from before goes to the real stdout and does not count as output of run.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run();
    output captured;
    captured.out = testing::internal::GetCapturedStdout();
    captured.err = testing::internal::GetCapturedStderr();
    return captured;
}

class vorn_logging : public testing::Test {
  protected:
    // Resets running fields such as currentWidth along with the settings. The console writer and
    // loggingThreadNames live outside loggingFormat, so a test that changes them has to undo that
    // itself.
    void SetUp() override { loggingFormat = log_format{}; }

    // Expands `layout` as the line template around `message`.
    static std::string expand(const std::string& layout, log_level level = INFO,
                              const std::string& message = "msg") {
        // Replaces the layout and nothing else, so other settings and the running width carry over
        // from one expand to the next within a test. The layout stays in force for later log calls
        // too.
        loggingFormat.logOutputFormat = layout;
        return applyFormatString(message, level, SOURCE, LINE);
    }
};

// NONE is left out because it bypasses the template. Only ERROR and FATAL colour the message
// itself; for the other levels nothing stands between the blank after the source position and the
// text.
TEST_F(vorn_logging, default_line_for_every_level) {
    const struct {
        log_level level;
        std::string name;
        std::string color;
        std::string messageColor;
    } cases[] = {
        {TRACE0, "TRACE0", "\x1b[22;97m", ""},    {TRACE1, "TRACE1", "\x1b[97m", ""},
        {TRACE2, "TRACE2", "\x1b[97m", ""},       {TRACE3, "TRACE3", "\x1b[97m", ""},
        {TRACE, "TRACE", "\x1b[97m", ""},         {DEBUG, "DEBUG", "\x1b[36m", ""},
        {INFO, "INFO", "\x1b[92m", ""},           {WARN, "WARN", "\x1b[93m", ""},
        {ERROR, "ERROR", "\x1b[91m", "\x1b[91m"}, {FATAL, "FATAL", "\x1b[97;41m", "\x1b[91m"},
    };
    // The tens digit of the seconds may be 6, since a leap second can be shown as 60.
    const std::regex clock("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]");
    for (const auto& c : cases) {
        const auto [out, err] =
            capture([&] { log("Bytes received: %d", c.level, SOURCE, LINE, 7); });
        const std::string head = "\x1b[94m[";
        const std::string tail = "]\x1b[0m " + c.color + "[" + c.name +
                                 "]\x1b[0m \x1b[35m(relay.cpp:42)\x1b[0m " + c.messageColor +
                                 "Bytes received: 7\x1b[0m\n";
        // The 8 is the length of HH:MM:SS. This has to be an ASSERT ahead of the substr calls,
        // which throw when the line is shorter than their start position.
        ASSERT_EQ(out.size(), head.size() + 8 + tail.size()) << out;
        EXPECT_EQ(out.substr(0, head.size()), head);
        EXPECT_TRUE(std::regex_match(out.substr(head.size(), 8), clock)) << out;
        EXPECT_EQ(out.substr(head.size() + 8), tail) << c.name;
        EXPECT_EQ(err, "");
    }
}

TEST_F(vorn_logging, one_trailing_line_feed_is_dropped) {
    // The brackets tell a line feed kept in the message from the one the template adds: "m\n\n"
    // loses one and gives "[m\n]\n".
    loggingFormat.logOutputFormat = "[${{STR}}]\n";
    const struct {
        std::string format;
        std::string line;
    } cases[] = {
        {"m", "[m]\n"}, {"m\n", "[m]\n"}, {"m\n\n", "[m\n]\n"}, {"\n", "[]\n"}, {"", "[]\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(capture([&] { log(c.format, INFO, SOURCE, LINE); }).out, c.line)
            << testing::PrintToString(c.format);
    }
}

// The X marks would appear if the template were applied. The message ends up with one line feed
// whether or not it brought one, while "two\n\n" keeps both of its own.
TEST_F(vorn_logging, none_prints_the_plain_message_whatever_the_console_setting) {
    loggingFormat.logOutputFormat = "X${{STR}}X\n";
    for (const bool console : {true, false}) {
        loggingFormat.logToConsole = console;
        EXPECT_EQ(capture([] { log("value %d", NONE, SOURCE, LINE, 5); }).out, "value 5\n");
        EXPECT_EQ(capture([] { log("value %d\n", NONE, SOURCE, LINE, 5); }).out, "value 5\n");
        EXPECT_EQ(capture([] { log("two\n\n", NONE, SOURCE, LINE); }).out, "two\n\n");
    }
}

// Two paths are checked: log drops the whole call, while applyFormatString still expands the
// layout and lets the level's colour and name come out empty, leaving just the "|".
TEST_F(vorn_logging, level_outside_the_eleven_logs_nothing) {
    loggingFormat.logOutputFormat = "${{LF}}${{LOG_LEVEL}} ${{STR}}\n";
    for (const log_level level : vorn::test::OUTSIDE_LEVELS) {
        const auto [out, err] = capture([&] { log("lost %d", level, SOURCE, LINE, 1); });
        EXPECT_EQ(out, "") << level;
        EXPECT_EQ(err, "") << level;
        // Expanded directly, the level has no table entry to show.
        EXPECT_EQ(expand("${{LF}}${{LOG_LEVEL}}|", level), "|") << level;
    }
}

TEST_F(vorn_logging, console_off_writes_nothing) {
    loggingFormat.logToConsole = false;
    const auto [out, err] = capture([] { log("quiet", INFO, SOURCE, LINE); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

// What the console writer below was given, in order.
using console_line = std::pair<std::string, log_level>;
// Global because recordConsoleLine is a plain function and can capture nothing. A test that
// installs it must clear the list first.
std::vector<console_line> consoleLines;

// Stores a copy of the text, so the view need not outlive the call.
void recordConsoleLine(std::string_view line, log_level level) {
    consoleLines.emplace_back(line, level);
}

// The writer gets finished lines, template and line feed included, from log and log_stream alike.
// Switching the console off holds back "hidden" but not "still", because NONE ignores that setting
// here as well.
TEST_F(vorn_logging, console_writer_takes_every_console_line_in_place_of_stdout) {
    loggingFormat.logOutputFormat = "${{LOG_LEVEL}} ${{STR}}\n";
    consoleLines.clear();
    const auto [out, err] = capture([] {
        setConsoleWriter(recordConsoleLine);
        log("a %d", INFO, SOURCE, LINE, 1);
        log("b\n", WARN, SOURCE, LINE);
        log("plain %d", NONE, SOURCE, LINE, 2);
        log_stream("c\n", logger{DEBUG, SOURCE, LINE});
        loggingFormat.logToConsole = false;
        log("hidden", ERROR, SOURCE, LINE);
        log("still", NONE, SOURCE, LINE);
        // The writer is not part of loggingFormat and would outlast this test; later tests would
        // then find stdout empty.
        setConsoleWriter(nullptr);
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    const std::vector<console_line> expected{
        {"INFO a 1\n", INFO}, {"WARN b\n", WARN}, {"plain 2\n", NONE},
        {"DEBUG c\n", DEBUG}, {"still\n", NONE},
    };
    EXPECT_EQ(consoleLines, expected);

    loggingFormat.logToConsole = true;
    EXPECT_EQ(capture([] { log("back", INFO, SOURCE, LINE); }).out, "INFO back\n");
    // An unchanged count shows that "back" went to stdout instead of the writer, not to both.
    EXPECT_EQ(consoleLines.size(), expected.size());
}

TEST_F(vorn_logging, message_formatting) {
    loggingFormat.logOutputFormat = "[${{STR}}]\n";
    const auto line = [](auto... args) {
        return capture([&] { log("%s=%05d%c", INFO, SOURCE, LINE, args...); }).out;
    };
    EXPECT_EQ(line("a-name-longer-than-a-short-string", 42, '!'),
              "[a-name-longer-than-a-short-string=00042!]\n");
    // A zero character ends the message.
    EXPECT_EQ(line("ab", 1, '\0'), "[ab=00001]\n");
    // The zero passed to %c lands in the middle of the text, so "de" is lost although it was
    // formatted.
    EXPECT_EQ(capture([] { log("ab%cde", INFO, SOURCE, LINE, 0); }).out, "[ab]\n");
    // A conversion the formatter rejects leaves an empty message, still logged.
    const wchar_t unencodable[] = {static_cast<wchar_t>(0xD800), 0};
    // 0xD800 is a lone surrogate with no multibyte form, so the conversion fails. The "x" written
    // ahead of it is dropped too.
    EXPECT_EQ(capture([&] { log("x%lsy", INFO, SOURCE, LINE, unencodable); }).out, "[]\n");
}

// snprintf with the same arguments serves as the reference. A new case must fit into 1024 bytes
// with its terminator and must not end in a line feed, which log would drop.
TEST_F(vorn_logging, message_is_what_the_c_library_formatter_writes) {
    loggingFormat.logOutputFormat = "[${{STR}}]\n";
    const auto check = [](const char* format, auto... args) {
        char expected[1024];
        std::snprintf(expected, sizeof expected, format, args...);
        EXPECT_EQ(capture([&] { log(format, INFO, SOURCE, LINE, args...); }).out,
                  "[" + std::string(expected) + "]\n")
            << format;
    };
    const std::string longer(300, 'x');  // more than the message buffer starts with
    // Conversions the log call writes by itself.
    check("%d|%i|%d|%d", INT_MIN, INT_MAX, 0, -1);
    check("%u|%u", 0U, UINT_MAX);
    // Percent signs inside an argument are plain text: "a%d%%s" has to come out unchanged.
    check("%s|%s|%s", "", "a%d%%s", longer.c_str());
    // Comes out as "100% of 5%, %d %x": each %% gives one percent sign and uses up no argument.
    check("100%% of %d%%, %%d %%%s", 5, "x");
    check("no conversion, %s", "one");
    // Those it leaves to vsnprintf, whatever else the format holds.
    check("%5d|%-3s|%+d|% d|%05u|%d", 42, "a", 7, 7, 9U, 1);
    // %hhd narrows 300 to a signed char, which prints 44 (300 - 256).
    check("%ld|%zu|%lld|%hhd", -5L, std::size_t{7}, LLONG_MIN, 300);
    check("%x|%X|%o|%c|%s", 255, 255, 8, 'z', "s");
    check("%.2s|%*d|%.400s", "abcdef", 4, 9, longer.c_str());
    check("%f|%g|%e", 1.5, 0.1, 1e10);
    check("%d %s", 1, static_cast<const char*>(nullptr));
}

// Copying "$" in pairs explains two cases: in "$${{STR}}" the second "$" is used up as look-ahead,
// so no tag opens, while in "$$${{STR}}" the third one is free to open it. A wrong character after
// the first "}" is an error only when more layout follows: "${{STR}x" still gives "msg", but
// "<${{STR}x>" stops at the tag.
TEST_F(vorn_logging, template_language) {
    const std::string unclosed = "Error processing tag, is not closed with two '}'!\n";
    const struct {
        std::string layout;
        std::string out;
        std::string err;
    } cases[] = {
        {"plain text", "plain text", ""},
        {"", "", ""},
        {"${{STR}}", "msg", ""},
        {"<${{STR}}>", "<msg>", ""},
        // A "$" without "{{" is copied with its look-ahead.
        {"$", "$", ""},
        {"a$", "a$", ""},
        {"$x", "$x", ""},
        {"${", "${", ""},
        {"${x}", "${x}", ""},
        {"${ {STR}}", "${ {STR}}", ""},
        {"$$", "$$", ""},
        {"$${{STR}}", "$${{STR}}", ""},
        {"$$${{STR}}", "$$msg", ""},
        // Closing.
        {"${{STR}", "msg", ""},
        {"${{STR}x", "msg", ""},
        {"${{STR}}}", "msg}", ""},
        {"<${{STR}x>", "<", unclosed},
        {"<${{STR} }}>", "<", unclosed},
        {"<${{STR", "<msg", ""},
        {"<${{STR and the rest", "<msg", ""},
        // Lookup by the first two characters only.
        {"${{STRING}}", "msg", ""},
        {"${{ST $}}", "msg", ""},
        {"${{\xba!}}", "msg", ""},  // signed characters: 3 * 33 + 70 - 100 = 69
        {"<${{S}}>", "<>", "Tag out of bounds"},
        {"<${{BT}}>", "<>", "Tag out of bounds"},  // slot 86, one past the table
        {"<${{A7}}>", "<>", ""},                   // slot 0, empty
        {"<${{}}>", "<>", ""},
        {"${{S}}${{BT}}${{STR}}", "msg", "Tag out of boundsTag out of bounds"},
    };
    for (const auto& c : cases) {
        std::string line;
        // The expanded line comes back through the reference, so the captured streams hold nothing
        // but error reports.
        const auto [out, err] = capture([&] { line = expand(c.layout); });
        EXPECT_EQ(line, c.out) << testing::PrintToString(c.layout);
        EXPECT_EQ(err, c.err) << testing::PrintToString(c.layout);
        EXPECT_EQ(out, "");
    }
}

// Each layout is used for two log calls, and the error has to appear twice. The unclosed tag also
// cuts off the layout's line feed, which is why the two lines join to "AA". An out-of-range tag
// merely expands to nothing, and the rest of the line follows.
TEST_F(vorn_logging, template_errors_are_reported_at_every_line) {
    const struct {
        std::string layout;
        std::string out;
        std::string err;
    } cases[] = {
        // An unclosed tag cuts every line at it.
        {"A${{STR}xB\n", "AA",
         "Error processing tag, is not closed with two '}'!\n"
         "Error processing tag, is not closed with two '}'!\n"},
        {"<${{S}}${{STR}}>\n", "<one>\n<two>\n", "Tag out of boundsTag out of bounds"},
    };
    for (const auto& c : cases) {
        loggingFormat.logOutputFormat = c.layout;
        const auto [out, err] = capture([] {
            log("one", INFO, SOURCE, LINE);
            log("two", INFO, SOURCE, LINE);
        });
        EXPECT_EQ(out, c.out) << testing::PrintToString(c.layout);
        EXPECT_EQ(err, c.err) << testing::PrintToString(c.layout);
    }
}

// ER gives the error colour even at DEBUG, whereas CNR gives it only at ERROR and FATAL.
// THREAD_NAME falls back to UNKNOWN when the calling thread has no entry in loggingThreadNames.
TEST_F(vorn_logging, tag_outputs) {
    const struct {
        std::string layout;
        log_level level;
        std::string expected;
    } cases[] = {
        {"${{LF}}", INFO, "\x1b[92m"},
        {"${{LF}}", FATAL, "\x1b[97;41m"},
        {"${{ER}}", DEBUG, "\x1b[91m"},
        {"${{CNR}}", TRACE0, ""},
        {"${{CNR}}", WARN, ""},
        {"${{CNR}}", ERROR, "\x1b[91m"},
        {"${{CNR}}", FATAL, "\x1b[91m"},
        {"${{RC}}", WARN, "\x1b[0m"},
        {"${{LOG_LEVEL}}", TRACE3, "TRACE3"},
        {"${{FILE}}:${{LINE}}", INFO, "relay.cpp:42"},
        {"${{RAW_STR}}|${{STR}}", INFO, "msg|msg"},
        {"${{THREAD_NAME}}", INFO, "UNKNOWN"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expand(c.layout, c.level), c.expected) << c.layout << " at " << c.level;
    }
}

TEST_F(vorn_logging, tags_read_the_settings_at_each_call) {
    // Must not show in the result: RC still gives the reset sequence after the colour of NONE has
    // changed.
    loggingFormat.levelColors[NONE] = "none";
    loggingFormat.levelColors[INFO] = "c";
    loggingFormat.levelNames[INFO] = "I";
    loggingFormat.printFullFileName = true;
    EXPECT_EQ(expand("${{RC}}${{LF}}${{LOG_LEVEL}} ${{FILE}}"), "\x1b[0mcI src/dir/relay.cpp");

    loggingThreadNames[std::this_thread::get_id()] = "main";
    const std::string named = expand("${{THREAD_NAME}}");
    // Erased before the check because SetUp does not clear this map, and tag_outputs expects the
    // same thread to be UNKNOWN.
    loggingThreadNames.erase(std::this_thread::get_id());
    EXPECT_EQ(named, "main");
}

// The order of calls matters. "INFO " takes 5 columns, "DEBUG " raises the width to 6, and the
// next INFO line gets one blank more to reach it. RAW_STR and STRING are not padded, although
// STRING finds the same tag as STR, so padding depends on the full name.
TEST_F(vorn_logging, alignment_fills_before_str_only) {
    loggingFormat.ensureAlignment = true;
    const std::string layout = "${{LOG_LEVEL}} ${{STR}}|";
    EXPECT_EQ(expand(layout, INFO, "a"), "INFO a|");
    EXPECT_EQ(expand(layout, DEBUG, "b"), "DEBUG b|");
    EXPECT_EQ(expand(layout, INFO, "c"), "INFO  c|");
    EXPECT_EQ(expand("${{LOG_LEVEL}} ${{RAW_STR}}|", INFO, "d"), "INFO d|");
    EXPECT_EQ(expand("${{LOG_LEVEL}} ${{STRING}}|", INFO, "e"), "INFO e|");
    EXPECT_EQ(loggingFormat.currentWidth, 6u);

    loggingFormat.ensureAlignment = false;
    EXPECT_EQ(expand(layout, INFO, "f"), "INFO f|");
}

// The layout holds six bars and so gives seven parts. The first and the last are both TIME, and if
// they are equal the second did not change while the tags between them were expanded.
TEST_F(vorn_logging, time_tags_agree_on_one_reading) {
    const std::string layout =
        "${{TIME}}|${{YEAR}}-${{MONTH}}-${{DAY}}|${{ISO_YEAR}}|${{FULL_TIME}}|"
        "${{ISO_YEAR}} ${{TIME}}|${{HOUR}}:${{MINUTE}}:${{SECOND}}|${{TIME}}";
    std::vector<std::string> parts;
    // Retry when a second boundary falls inside the expansion.
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::string line = expand(layout);
        parts.clear();
        for (auto cut = line.find('|'); cut != std::string::npos; cut = line.find('|')) {
            parts.push_back(line.substr(0, cut));
            line.erase(0, cut + 1);
        }
        // The text after the last bar is a part too, and the loop does not reach it.
        parts.push_back(line);
        ASSERT_EQ(parts.size(), 7u);
        if (parts.front() == parts.back()) {
            break;
        }
    }
    // Stops here if all ten attempts crossed a second, as the comparisons below would then fail
    // for no real reason.
    ASSERT_EQ(parts.front(), parts.back());
    EXPECT_TRUE(std::regex_match(parts[2], std::regex("[0-9]{4,}-[01][0-9]-[0-3][0-9]")))
        << parts[2];
    EXPECT_EQ(parts[1], parts[2]);
    EXPECT_EQ(parts[3], parts[4]);
    EXPECT_EQ(parts[3], parts[2] + " " + parts[0]);
    EXPECT_EQ(parts[5], parts[0]);
}

// Clock readings taken before and after the expansion enclose the values of MS and NS, which are
// full counts since the epoch and not fractions of a second. Equal bounds are allowed because a
// millisecond count often does not move in between. The test relies on the system clock not being
// set back meanwhile.
TEST_F(vorn_logging, epoch_counts_are_whole) {
    using namespace std::chrono;
    // The argument only selects the unit; its value is not used.
    const auto count = [](auto unit) {
        return duration_cast<decltype(unit)>(system_clock::now().time_since_epoch()).count();
    };
    const auto msBefore = count(milliseconds{});
    const auto nsBefore = count(nanoseconds{});
    const std::string line = expand("${{MS}} ${{NS}}");
    const auto nsAfter = count(nanoseconds{});
    const auto msAfter = count(milliseconds{});

    const auto blank = line.find(' ');
    ASSERT_NE(blank, std::string::npos);
    const long long ms = std::stoll(line.substr(0, blank));
    const long long ns = std::stoll(line.substr(blank + 1));
    EXPECT_GE(ms, msBefore);
    EXPECT_LE(ms, msAfter);
    EXPECT_GE(ns, nsBefore);
    EXPECT_LE(ns, nsAfter);
}

// The slot is three times the second character, minus the first, minus 100, taken as signed
// characters. For "YEAR" that is 3 * 69 - 89 - 100 = 18. A new built-in tag needs a first pair of
// characters whose slot is still free.
TEST_F(vorn_logging, builtin_tag_slots) {
    const std::pair<std::string, std::uint64_t> cases[] = {
        {"YEAR", 18},      {"MONTH", 60},       {"DAY", 27},  {"HOUR", 65},     {"MINUTE", 42},
        {"SECOND", 24},    {"MS", 72},          {"NS", 71},   {"ISO_YEAR", 76}, {"TIME", 35},
        {"FULL_TIME", 85}, {"LF", 34},          {"ER", 77},   {"CNR", 67},      {"RC", 19},
        {"LOG_LEVEL", 61}, {"THREAD_NAME", 32}, {"FILE", 49}, {"LINE", 43},     {"RAW_STR", 13},
        {"STR", 69},
    };
    for (const auto& [name, slot] : cases) {
        EXPECT_EQ(tag_map::hash(tag{name, {}}), slot) << name;
        // Expanded at ERROR because CNR is empty at lower levels and would fail the check.
        EXPECT_NE(expand("${{" + name + "}}", ERROR), "") << name;
    }
    // The missing second character counts as zero: 0 - 83 - 100 = -183. As an unsigned value this
    // is huge, so the lookup treats it as out of bounds.
    EXPECT_EQ(tag_map::hash(tag{"S", {}}), static_cast<std::uint64_t>(-183));
}

// The text is captured by value, so the tag stays usable after the arguments are gone.
tag constant(const std::string& name, const std::string& text) {
    return {name, [text](const tag_func_param&) { return text; }};
}

// Suits tags that ignore their parameter, such as those from constant, since all strings passed
// are empty.
std::string call(const tag& t) {
    const std::string none;
    return t.func(tag_func_param{INFO, none, none, none, none});
}

// STR and STRING both hash to slot 69. The report names the tag already there, not the one
// replacing it. The optional lets the map be built inside the capture, where its report can be
// read.
TEST(vorn_logging_tag_map, shared_slot_reports_and_the_later_tag_wins) {
    std::optional<tag_map> map;
    const auto [out, err] = capture([&] {
        map.emplace(std::vector{constant("STR", "first"), constant("STRING", "second")});
    });
    EXPECT_EQ(err, "Tag not empty! STR!!!\n");
    EXPECT_EQ(call((*map)["ST"]), "second");

    const tag_map copy(*map);
    EXPECT_EQ(call(copy["STx"]), "second");
    // Built from STR alone the table ends at slot 69.
    const auto outside = capture([&] {
        // "SU" hashes to 3 * 85 - 83 - 100 = 72. The lookup returns a tag without a function and
        // the insert changes nothing, so the table does not grow; each of them reports once.
        EXPECT_FALSE(copy["SU"].func);
        map->insert(constant("SU", "beyond"));
    });
    EXPECT_EQ(outside.err, "Tag out of boundsTag out of bounds");
    EXPECT_EQ(call((*map)["ST"]), "second");
}

// A sequence runs from the escape character through the next "m", and without an "m" the rest of
// the text goes. An "m" or "[" outside a sequence stays. The s suffix keeps the embedded zero in
// the last case, which a plain literal would end at.
TEST(vorn_logging_strip_ansi, drops_escape_sequences_only) {
    const struct {
        std::string text;
        std::string plain;
    } cases[] = {
        {"", ""},
        {"plain [text] m", "plain [text] m"},
        {"\x1b[94m[", "["},
        {"a\x1b[0mb\x1b[97;41mc", "abc"},
        {"\x1b[1m\x1b[2m", ""},
        {"before\x1b[9", "before"},
        {"before\x1b", "before"},
        {"m\x1bm", "m"},
        {"a\0b\x1b[0m"s, "a\0b"s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stripANSI(c.text), c.plain) << testing::PrintToString(c.text);
    }
}

// The digit count is a minimum: 123 with 2 digits stays "123", and with 0 digits nothing is added.
TEST(vorn_logging_digits, pads_with_leading_zeros) {
    const struct {
        int value;
        int digits;
        std::string text;
    } cases[] = {
        {5, 2, "05"}, {12, 2, "12"}, {123, 2, "123"}, {0, 3, "000"}, {7, 0, "7"}, {2024, 2, "2024"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ensureHasDigits(c.value, c.digits), c.text) << c.value << "/" << c.digits;
    }
}

// The name is what follows the last slash, so "dir/" gives an empty name and a path without a
// slash is shown whole.
TEST_F(vorn_logging, filename_shows_the_last_component_unless_full) {
    const struct {
        std::string path;
        bool full;
        std::string shown;
    } cases[] = {
        {"src/dir/relay.cpp", false, "relay.cpp"},
        {"src/dir/relay.cpp", true, "src/dir/relay.cpp"},
        {"/abs.cpp", false, "abs.cpp"},
        {"relay.cpp", false, "relay.cpp"},
        {"dir/", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        loggingFormat.printFullFileName = c.full;
        EXPECT_EQ(filename(c.path), c.shown) << c.path << " full=" << c.full;
    }
}

}  // namespace
