/*
 * Checks the logging settings, the per-thread streaming buffer and thread names by making real log
 * calls and comparing what reaches standard output and the log files. The settings are
 * process-wide, so the fixture puts them back to their defaults before a test, which then changes
 * what it needs. Output is captured through a captured_fd on descriptor 1 and compared as the
 * whole text so far, so extra output fails as surely as missing output. Tests that read a log
 * file's text call flushLogFile first and open the file by a relative name.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "log_test_support.hpp"
#include "vorn/std/logging.hpp"
#include "vorn/std/logging_internal.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vorn::logging;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vorn::test::captured_fd;
using vorn::test::readFile;
using vorn::test::scratch_dir;

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setLogFormat(log_format{});
        // No other thread runs between tests.
        loggingThreadNames.clear();
        // Text left pending by an earlier test would otherwise be put in front of the first line
        // streamed here.
        loggingStreamLines.clear();
    }
    // GoogleTest calls this before it destroys the fixture, so the flush runs while dir still
    // exists.
    void TearDown() override { vorn::test::flushLogFile(dir.root()); }

    scratch_dir dir;
};

// ---- log_stream

const logger infoA{INFO, "src/a.cpp", 1};
// Same level as infoA but another file and line, so a test can tell which logger's location was
// reported for text they share.
const logger infoB{INFO, "b.cpp", 2};
const logger warnW{WARN, "w.cpp", 3};
const logger plainN{NONE, "n.cpp", 4};

// One log_stream call and what it must print at once; the logger is borrowed from the constants
// above.
struct piece {
    const logger* by;
    const char* text;
    const char* printed;  // what this piece adds to standard output
};

struct stream_case {
    const char* name;
    std::vector<piece> pieces;
    // GoogleTest finds this by argument-dependent lookup and prints the name instead of the
    // object's bytes.
    friend void PrintTo(const stream_case& c, std::ostream* os) { *os << c.name; }
};

class LogStreamTest : public SettingsTest, public ::testing::WithParamInterface<stream_case> {};

// Compares after each piece rather than once at the end, so a line printed too early fails as well
// as one printed too late. With "ab", "cd", "\n" the expected text stays empty twice and then
// becomes "INFO a.cpp:1 abcd\n".
TEST_P(LogStreamTest, LogsEachCompletedLine) {
    setLogOutputFormat("${{LOG_LEVEL}} ${{FILE}}:${{LINE}} ${{STR}}\n");
    const captured_fd out(1);
    std::string expected;
    for (const piece& p : GetParam().pieces) {
        log_stream(p.text, *p.by);
        expected += p.printed;
        EXPECT_EQ(out.text(), expected) << "after piece \"" << p.text << "\"";
    }
}

// In the case with several line feeds, "x" waits, then "one\ntwo\n\nthr" completes "xone", "two"
// and an empty line, and "thr" waits in turn until "ee\n" makes it "three". The percent case shows
// that streamed text is never read as a format string.
INSTANTIATE_TEST_SUITE_P(
    Pieces, LogStreamTest,
    ::testing::Values(
        stream_case{
            "PiecesWaitForTheirLineFeed",
            {{&infoA, "ab", ""}, {&infoA, "cd", ""}, {&infoA, "\n", "INFO a.cpp:1 abcd\n"}}},
        stream_case{"LoneLineFeedLogsAnEmptyMessage", {{&infoA, "\n", "INFO a.cpp:1 \n"}}},
        stream_case{"OneLevelSharesTheTextAndTheEndingLoggerReports",
                    {{&infoA, "from a, ", ""},
                     {&infoB, "ended by b\n", "INFO b.cpp:2 from a, ended by b\n"}}},
        stream_case{"LevelsKeepTheirOwnText",
                    {{&infoA, "info ", ""},
                     {&warnW, "warn\n", "WARN w.cpp:3 warn\n"},
                     {&infoA, "line\n", "INFO a.cpp:1 info line\n"}}},
        stream_case{"PercentIsNoFormat", {{&infoA, "100%d %s %%\n", "INFO a.cpp:1 100%d %s %%\n"}}},
        stream_case{
            "SeveralLineFeedsGiveOneEntryPerLine",
            {{&infoA, "x", ""},
             {&infoA, "one\ntwo\n\nthr", "INFO a.cpp:1 xone\nINFO a.cpp:1 two\nINFO a.cpp:1 \n"},
             {&infoA, "ee\n", "INFO a.cpp:1 three\n"}}},
        stream_case{"NoneIsPrintedPlainly", {{&plainN, "plain %s\n", "plain %s\n"}}}),
    vorn::test::case_name());

// Sends an unfinished piece and then a finished line, so both the buffering and the printing path
// must ignore the level. The last check shows that no buffer entry was created either.
TEST_F(SettingsTest, LevelsOutsideTheTableStreamNothing) {
    setLogOutputFormat("${{LOG_LEVEL}} ${{STR}}\n");
    const captured_fd out(1);
    for (const log_level level : vorn::test::OUTSIDE_LEVELS) {
        const logger outside{level, "x.cpp", 1};
        log_stream("pending ", outside);
        log_stream("line\n", outside);
    }
    EXPECT_EQ(out.text(), "");
    EXPECT_TRUE(loggingStreamLines.empty());
}

TEST_F(SettingsTest, EachThreadKeepsItsOwnPendingText) {
    setLogOutputFormat("${{STR}}\n");
    const captured_fd out(1);
    log_stream("main ", infoA);
    // Joining at once fixes the order: the other thread's line is complete while "main " is still
    // pending, so shared text would show up as "main other".
    std::thread([] { log_stream("other\n", infoA); }).join();
    log_stream("line\n", infoA);
    EXPECT_EQ(out.text(), "other\nmain line\n");
}

TEST_F(SettingsTest, ThrowingLogCallKeepsEveryLineNotYetLogged) {
    // The file name is the line itself, so "no/x" needs a directory "no".
    setLogToFile(true);
    setLogFileName("${{STR}}");
    setLogOutputFormat("${{STR}}\n");
    const captured_fd out(1);

    // One call carries two finished lines and a tail. "ok" is logged, "no/x" reaches the console
    // and then throws because its file cannot be opened, and "la" is not reached; the last two
    // must stay pending.
    EXPECT_THROW(log_stream("ok\nno/x\nla", infoA), std::runtime_error);
    EXPECT_EQ(out.text(), "ok\nno/x\n");
    fs::create_directory("no");
    // This piece has no line feed, so it is only appended and the pending "no/x" is not retried
    // yet.
    log_stream("st", infoA);
    EXPECT_EQ(out.text(), "ok\nno/x\n");
    log_stream("\n", infoA);
    // The line feed retries "no/x", which therefore shows twice on the console but once in its
    // file, and completes "la" and "st" as "last".
    EXPECT_EQ(out.text(), "ok\nno/x\nno/x\nlast\n");

    vorn::test::flushLogFile(dir.root());
    EXPECT_EQ(readFile("ok-0.log"), "ok\n");
    EXPECT_EQ(readFile("no/x-0.log"), "no/x\n");
    EXPECT_EQ(readFile("last-0.log"), "last\n");
}

// ---- setters

struct setter_case {
    const char* name;
    std::function<void()> change;
    std::string printed;
    friend void PrintTo(const setter_case& c, std::ostream* os) { *os << c.name; }
};

class SetterTest : public SettingsTest, public ::testing::WithParamInterface<setter_case> {};

// The change runs after the common format is set, so a case may replace that format too. ${{LF}}
// yields the level's color, which is why the unchanged output starts with an escape sequence.
TEST_P(SetterTest, TakesEffectAtTheNextLine) {
    setLogOutputFormat("${{LF}}${{LOG_LEVEL}} ${{FILE}} ${{STR}}\n");
    GetParam().change();
    const captured_fd out(1);
    VORN_LOG(INFO, "msg %d", 1);
    EXPECT_EQ(out.text(), GetParam().printed);
    // File logging is off by default and no case turns it on, so no file may appear, even with the
    // console off.
    EXPECT_THAT(dir.entries(), IsEmpty());
}

// Pads the full path and its bar with 7 spaces, matching the currentWidth of the WholeRecord case.
// If the path with its bar takes 30 characters, the message starts after 37; both sevens must
// change together.
std::string alignedFullPath() {
    std::string prefix = __FILE__ "|";
    prefix.resize(prefix.size() + 7, ' ');
    return prefix + "msg 1\n";
}

INSTANTIATE_TEST_SUITE_P(
    Setters, SetterTest,
    ::testing::Values(setter_case{"Unchanged", [] {}, "\x1b[92mINFO settings_test.cpp msg 1\n"},
                      setter_case{"OutputFormat", [] { setLogOutputFormat("<${{STR}}>\n"); },
                                  "<msg 1>\n"},
                      setter_case{"LevelName",
                                  [] {
                                      setLogName(INFO, "NOTE");
                                      // Renaming a second level as well shows that the setter
                                      // keeps levels apart: the INFO line must not print "W".
                                      setLogName(WARN, "W");
                                  },
                                  "\x1b[92mNOTE settings_test.cpp msg 1\n"},
                      setter_case{"LevelColor",
                                  [] {
                                      setLogColor(INFO, "\x1b[1m");
                                      setLogColor(DEBUG, "D");
                                  },
                                  "\x1b[1mINFO settings_test.cpp msg 1\n"},
                      setter_case{"ConsoleAndFileOff", [] { setLogToConsole(false); }, ""},
                      setter_case{"WholeRecord",
                                  [] {
                                      log_format record;
                                      record.logOutputFormat = "${{FILE}}|${{STR}}\n";
                                      record.printFullFileName = true;
                                      record.ensureAlignment = true;
                                      record.currentWidth = std::string(__FILE__ "|").size() + 7;
                                      setLogFormat(record);
                                  },
                                  alignedFullPath()}),
    vorn::test::case_name());

TEST_F(SettingsTest, LevelsOutsideTheTableChangeNothing) {
    for (const log_level level : vorn::test::OUTSIDE_LEVELS) {
        setLogName(level, "X");
        setLogColor(level, "X");
    }
    const log_format defaults;
    EXPECT_EQ(loggingFormat.levelNames, defaults.levelNames);
    EXPECT_EQ(loggingFormat.levelColors, defaults.levelColors);
}

// The rollover number belongs to lastFile. While that equals the file name, number 3 is kept and
// app-3.log is written; with "older" the name counts as new and numbering restarts at app-0.log,
// although the record still says 3.
TEST_F(SettingsTest, WholeRecordBringsItsRolloverAndLastFile) {
    log_format record;
    record.logToFile = true;
    record.logToConsole = false;
    record.logFileName = "app";
    record.logOutputFormat = "${{STR}}\n";
    record.currentRollover = 3;
    record.lastFile = "app";
    setLogFormat(record);
    VORN_LOG(INFO, "same name");
    record.lastFile = "older";
    setLogFormat(record);
    VORN_LOG(INFO, "new name");
    vorn::test::flushLogFile(dir.root());

    EXPECT_EQ(readFile("app-3.log"), "same name\n");
    EXPECT_EQ(readFile("app-0.log"), "new name\n");
}

TEST_F(SettingsTest, FlushLeavesTheLogFileBufferAlone) {
    setLogToFile(true);
    setLogFileName("app");
    setLogOutputFormat("${{STR}}\n");
    const captured_fd out(1);
    VORN_LOG(INFO, "line");
    flush();
    EXPECT_EQ(out.written(), "line\n");
    // The five bytes of "line\n" are still in the file's buffer, so the file exists but is empty:
    // flush() pushed out only the console.
    EXPECT_EQ(fs::file_size("app-0.log"), 0U);
}

// ---- thread names

TEST_F(SettingsTest, ThreadNameIsPerThreadAndTheLastOneWins) {
    setLogOutputFormat("${{THREAD_NAME}} ${{STR}}\n");
    const captured_fd out(1);
    std::latch named(1);
    std::latch done(1);
    std::thread worker([&] {
        VORN_LOG(INFO, "before");
        setThreadName("first");
        setThreadName("second");
        VORN_LOG(INFO, "after");
        named.count_down();
        done.wait();  // alive, so its identity is not reused below
    });
    // Waiting here puts both worker lines ahead of "main" and makes sure the worker is already
    // named when the main thread logs as UNKNOWN.
    named.wait();
    VORN_LOG(INFO, "main");
    done.count_down();
    worker.join();
    EXPECT_EQ(out.text(), "UNKNOWN before\nsecond after\nUNKNOWN main\n");
}

}  // namespace
