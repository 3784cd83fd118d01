/*
 * Checks how log lines reach the rolling log file: its name and directory, the size limit that
 * moves on to the next number, the independence of console and file, and what happens when opening
 * or flushing fails. Most tests log through the process-wide writer, which holds lines in a
 * buffer, so they call flushLogFile before reading a file back. The last group drives a
 * LogFileWriter of its own, where leaving the scope does the final flush. Relative file names
 * resolve inside the scratch directory of the running test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "full_tmpfs.hpp"
#include "log_test_support.hpp"
#include "vorn/std/log_file.hpp"
#include "vorn/std/logging.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vorn::logging;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vorn::test::captured_fd;
using vorn::test::readFile;
using vorn::test::scratch_dir;
using vorn::test::writeFile;

// Plain one-message lines into app-<n>.log in the test's own directory.
class LogFileTest : public ::testing::Test {
  protected:
    // The whole record is replaced first, so nothing set by an earlier test survives; the setters
    // after it then change single fields and would be lost if they came before.
    void SetUp() override {
        setLogFormat(log_format{});
        setLogToFile(true);
        setLogToConsole(false);
        setLogFileName("app");
        setLogOutputFormat("${{STR}}\n");
    }
    // Runs while `dir` still exists, since members are destroyed after TearDown. Lines still
    // buffered by a test that ended early are thus written before its directory goes.
    void TearDown() override { flushLogFile(); }

    void flushLogFile() const { vorn::test::flushLogFile(dir.root()); }

    scratch_dir dir;
};

std::string localDate() {
    const std::time_t now = std::time(nullptr);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", std::localtime(&now));
    return text;
}

TEST_F(LogFileTest, DefaultNameIsTheLocalDateAndTheLineLosesItsColours) {
    log_format defaults;
    defaults.logToFile = true;
    defaults.logToConsole = false;
    setLogFormat(defaults);
    // Midnight may pass while the line is logged, so the date is taken on both sides of the call
    // and the file that exists decides which one the name must carry.
    const std::string before = localDate();
    VORN_LOG(INFO, "hello %s", "there");
    const std::string after = localDate();
    flushLogFile();

    const std::string name = (fs::exists(before + "-0.log") ? before : after) + "-0.log";
    ASSERT_THAT(dir.entries(), ElementsAre(name));
    // MatchesRegex has to match the whole content, so a colour code left anywhere in the line
    // would fail the test.
    EXPECT_THAT(readFile(name),
                ::testing::MatchesRegex(R"(\[[0-9]{2}:[0-9]{2}:[0-9]{2}\] \[INFO\] )"
                                        R"(\(log_file_test\.cpp:[0-9]+\) hello there)"
                                        "\n"));
}

struct path_case {
    const char* name;
    const char* logPath;
    const char* file;
    friend void PrintTo(const path_case& c, std::ostream* os) { *os << c.name; }
};

class LogFilePathTest : public LogFileTest, public ::testing::WithParamInterface<path_case> {};

// "logs" and "logs/" must both lead to logs/app-0.log, and an empty path must not turn into
// "/app-0.log". The directory is made here because the logger does not create a missing one.
TEST_P(LogFilePathTest, DirectoryPrefixGetsOneSlash) {
    fs::create_directory("logs");
    setLogPath(GetParam().logPath);
    VORN_LOG(INFO, "one");
    flushLogFile();
    EXPECT_EQ(readFile(GetParam().file), "one\n");
}

INSTANTIATE_TEST_SUITE_P(Paths, LogFilePathTest,
                         ::testing::Values(path_case{"Empty", "", "app-0.log"},
                                           path_case{"NoFinalSlash", "logs", "logs/app-0.log"},
                                           path_case{"FinalSlash", "logs/", "logs/app-0.log"}),
                         vorn::test::case_name());

// Two lines logged with app-0.log already holding `existing` bytes on disk.
struct limit_case {
    const char* name;
    // No value means that the file does not exist, which differs from 0, an existing empty file.
    std::optional<std::size_t> existing;
    std::uint64_t limit;
    bool secondLineMovesOn;
    friend void PrintTo(const limit_case& c, std::ostream* os) { *os << c.name; }
};

class LogFileLimitTest : public LogFileTest, public ::testing::WithParamInterface<limit_case> {};

// The size on disk is compared with the limit, and only a larger size moves on, after taking one
// more line. With 11 bytes and a limit of 10, "first" still goes to app-0.log and "second" to
// app-1.log. With exactly 10, "second" stays too, because "first" is still buffered and the size
// still reads 10.
TEST_P(LogFileLimitTest, FileOverTheLimitTakesOneMoreLine) {
    const limit_case& c = GetParam();
    const std::string earlier(c.existing.value_or(0), 'x');
    // Both an absent and an empty file give an empty `earlier`, so the optional itself decides
    // whether the file is created.
    if (c.existing) {
        writeFile("app-0.log", earlier);
    }
    setMaxFileSize(c.limit);
    VORN_LOG(INFO, "first");
    VORN_LOG(INFO, "second");
    flushLogFile();

    if (c.secondLineMovesOn) {
        EXPECT_EQ(readFile("app-0.log"), earlier + "first\n");
        EXPECT_EQ(readFile("app-1.log"), "second\n");
    } else {
        EXPECT_EQ(readFile("app-0.log"), earlier + "first\nsecond\n");
        EXPECT_FALSE(fs::exists("app-1.log"));
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, LogFileLimitTest,
                         ::testing::Values(limit_case{"ExactlyTheLimit", 10, 10, false},
                                           limit_case{"OneByteOver", 11, 10, true},
                                           limit_case{"ZeroLimitEmptyFile", 0, 0, false},
                                           limit_case{"ZeroLimitOneByte", 1, 0, true},
                                           // the first line is still in the writer's buffer when
                                           // the second one measures the file
                                           limit_case{"ZeroLimitNewFile", std::nullopt, 0, false}),
                         vorn::test::case_name());

// The number advances by one file per line and does not jump to the first file with room. "a" and
// "b" each go to a 20-byte file over the limit of 10; app-2.log holds 5 bytes, so "c" and "d" both
// stay there.
TEST_F(LogFileTest, FilesOfAnEarlierRunOverTheLimitEachTakeOneLine) {
    writeFile("app-0.log", std::string(20, '0'));
    writeFile("app-1.log", std::string(20, '1'));
    writeFile("app-2.log", std::string(5, '2'));
    setMaxFileSize(10);
    for (const char* line : {"a", "b", "c", "d"}) {
        VORN_LOG(INFO, "%s", line);
    }
    flushLogFile();
    EXPECT_EQ(readFile("app-0.log"), std::string(20, '0') + "a\n");
    EXPECT_EQ(readFile("app-1.log"), std::string(20, '1') + "b\n");
    EXPECT_EQ(readFile("app-2.log"), std::string(5, '2') + "c\nd\n");
    EXPECT_FALSE(fs::exists("app-3.log"));
}

// "a" goes to the oversized app-0.log, which moves the number to 1 for "b". Changing the directory
// keeps that 1, giving other/app-1.log, while changing the name starts again with next-0.log.
TEST_F(LogFileTest, NewNameRestartsAtZeroNewPathKeepsTheNumber) {
    writeFile("app-0.log", std::string(20, '0'));
    fs::create_directory("other");
    setMaxFileSize(10);
    VORN_LOG(INFO, "a");
    VORN_LOG(INFO, "b");
    setLogPath("other");
    VORN_LOG(INFO, "c");
    setLogFileName("next");
    VORN_LOG(INFO, "d");
    flushLogFile();

    EXPECT_EQ(readFile("app-0.log"), std::string(20, '0') + "a\n");
    EXPECT_EQ(readFile("app-1.log"), "b\n");
    EXPECT_THAT(dir.entries(), ElementsAre("app-0.log", "app-1.log", "other"));
    EXPECT_EQ(readFile("other/app-1.log"), "c\n");
    EXPECT_EQ(readFile("other/next-0.log"), "d\n");
}

struct branch_case {
    const char* name;
    log_level level;
    bool console;
    const char* stdoutText;
    bool fileWritten;
    friend void PrintTo(const branch_case& c, std::ostream* os) { *os << c.name; }
};

class LogFileBranchTest : public LogFileTest, public ::testing::WithParamInterface<branch_case> {};

TEST_P(LogFileBranchTest, ConsoleAndFileAreIndependent) {
    const branch_case& c = GetParam();
    setLogToConsole(c.console);
    std::string printed;
    {
        // The capture ends with this block, so that standard output is restored before the
        // expectations below can print a failure.
        const captured_fd out(1);
        vorn::logging::log("line %d", c.level, __FILE__, __LINE__, 7);
        printed = out.text();
    }
    flushLogFile();
    EXPECT_EQ(printed, c.stdoutText);
    if (c.fileWritten) {
        EXPECT_THAT(dir.entries(), ElementsAre("app-0.log"));
        EXPECT_EQ(readFile("app-0.log"), "line 7\n");
    } else {
        EXPECT_THAT(dir.entries(), IsEmpty());
    }
}

// A NONE line goes to the console even with the console switched off, and logging returns before
// the file branch. Its line feed is added by the log call, not by the template.
INSTANTIATE_TEST_SUITE_P(
    Branches, LogFileBranchTest,
    ::testing::Values(branch_case{"NoneNeverReachesAFile", NONE, false, "line 7\n", false},
                      branch_case{"ConsoleOffFileOnly", INFO, false, "", true},
                      branch_case{"ConsoleAndFile", WARN, true, "line 7\n", true}),
    vorn::test::case_name());

// The console is written before the file, so "lost" is printed although its call throws. The
// failed line is not kept for later: once the directory exists, the same path is opened again and
// the file holds just "again".
TEST_F(LogFileTest, MissingDirectoryThrowsAfterTheConsoleLineAndIsRetried) {
    setLogToConsole(true);
    {
        const captured_fd out(1);
        VORN_LOG(INFO, "kept");
        setLogPath("missing");
        try {
            VORN_LOG(INFO, "lost");
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unable to open console filestream!\n");
        }
        EXPECT_EQ(out.text(), "kept\nlost\n");
    }
    // Switching paths flushed the earlier file before the open failed.
    EXPECT_EQ(readFile("app-0.log"), "kept\n");
    EXPECT_THAT(dir.entries(), ElementsAre("app-0.log"));

    fs::create_directory("missing");
    setLogToConsole(false);
    VORN_LOG(INFO, "again");
    flushLogFile();
    EXPECT_EQ(readFile("missing/app-0.log"), "again\n");
    EXPECT_EQ(readFile("app-0.log"), "kept\n");
}

TEST_F(LogFileTest, ColourSequencesAreStrippedEveryOtherByteKept) {
    // A colour code ends at the first "m" after its escape character, so in "41mm" the second "m"
    // is text and must survive.
    setLogOutputFormat("\x1b[94m[${{STR}}]${{RC}} \x1b[97;41mm\tx\x1b[0m\n");
    // Passed through %s, so that its "%" is not taken for a conversion. The "m;[0%" has no escape
    // character before it and must be kept.
    VORN_LOG(INFO, "%s", "\xe2\xae\xa1 m;[0% ");
    flushLogFile();
    EXPECT_EQ(readFile("app-0.log"), "[\xe2\xae\xa1 m;[0% ] m\tx\n");
}

// The name takes the caller's format less its trailing line feed, so "%d%%\n" gives
// run_%d%%-0.log, while the line itself holds the formatted "5%". The single line feed in the file
// comes from the template.
TEST_F(LogFileTest, StrInTheNameIsTheUnformattedFormatText) {
    setLogFileName("run_${{STR}}");
    VORN_LOG(INFO, "%d%%\n", 5);
    flushLogFile();
    EXPECT_THAT(dir.entries(), ElementsAre("run_%d%%-0.log"));
    EXPECT_EQ(readFile("run_%d%%-0.log"), "5%\n");
}

TEST_F(LogFileTest, DirectoryInPlaceOfTheFileThrowsBeforeWriting) {
    fs::create_directory("app-0.log");
    // A filesystem_error is also a runtime_error, so naming the derived type tells this failure
    // from the plain runtime_error of a failed open.
    EXPECT_THROW(VORN_LOG(INFO, "x"), fs::filesystem_error);
    EXPECT_THAT(dir.entries(), ElementsAre("app-0.log"));
}

// Exit status by which the child tells the parent that the full disk could not be set up, so that
// the test is skipped and not failed.
constexpr int NO_NAMESPACE = 77;

// Run in a forked child, which ends here: three lines into app-0.log on a full
// tmpfs, a fourth into next-0.log, then the normal exit.
[[noreturn]] void logOntoAFullDisk(const fs::path& dir) {
    if (const std::string failed = vorn::test::mountFullTmpfs(dir); !failed.empty()) {
        std::fputs(failed.c_str(), stderr);
        // Leaves without running destructors or exit handlers of the copied test process; the
        // message is already out, as stderr is unbuffered.
        std::_Exit(NO_NAMESPACE);
    }
    // Starts from the defaults, not from the fixture's settings, which have the console switched
    // off; the parent expects all four lines there.
    log_format settings;
    settings.logToFile = true;
    settings.logFilePath = dir.string();
    settings.logFileName = "app";
    settings.logOutputFormat = "${{STR}}\n";
    setLogFormat(settings);
    for (const char* line : {"one", "two", "three"}) {
        VORN_LOG(INFO, "%s", line);
    }
    // A new name: the writer flushes app-0.log, which has no room.
    setLogFileName("next");
    VORN_LOG(INFO, "four");
    // Separates the report caused by the change of name from the one made at exit, so the parent
    // can tell that each happened once.
    std::fputs("|", stderr);
    // The writer's destructor flushes next-0.log, which has no room either.
    std::exit(0);
}

TEST_F(LogFileTest, FailedFlushOnAFullDiskIsReportedAndTheConsoleGoesOn) {
    const fs::path full = dir.root() / "full";
    fs::create_directory(full);
    int status = 0;
    std::string printed;
    std::string reported;
    {
        const captured_fd out(1);
        const captured_fd err(2);
        // The namespaces and the mount must stay out of the test process, and entering a new user
        // namespace needs a single-threaded process, which a forked child is. It inherits both
        // captured descriptors.
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            logOntoAFullDisk(full);
        }
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        printed = out.written();
        reported = err.written();
    }
    // A child killed by a signal has no exit status to read, so this is settled before WEXITSTATUS
    // is used.
    ASSERT_TRUE(WIFEXITED(status)) << reported;
    if (WEXITSTATUS(status) == NO_NAMESPACE) {
        GTEST_SKIP() << reported;
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << reported;
    EXPECT_EQ(printed, "one\ntwo\nthree\nfour\n");
    const std::string lost = "There has been an error in the logging file stream!\n";
    EXPECT_EQ(reported, lost + "|" + lost);
}

// The writer on its own.
class LogFileWriterTest : public ::testing::Test {
  protected:
    scratch_dir dir;
};

TEST_F(LogFileWriterTest, FlushesOnlyAtAPathChangeAndWhenDestroyed) {
    {
        LogFileWriter writer;
        writer.writeLine("a.log", "one\n");
        writer.writeLine("a.log", "two\n");
        // Opening has created the file, but both lines are still in the stream's buffer, so its
        // size on disk is 0.
        EXPECT_EQ(fs::file_size("a.log"), 0U);
        writer.writeLine("b.log", "three\n");
        EXPECT_EQ(readFile("a.log"), "one\ntwo\n");
        EXPECT_EQ(fs::file_size("b.log"), 0U);
    }
    EXPECT_EQ(readFile("b.log"), "three\n");
}

TEST_F(LogFileWriterTest, AppendsToWhatIsThere) {
    writeFile("a.log", "earlier\n");
    {
        LogFileWriter writer;
        writer.writeLine("a.log", "later\n");
    }
    EXPECT_EQ(readFile("a.log"), "earlier\nlater\n");
}

// The failed open comes after a.log has been written out, and going back to a.log must append:
// truncating it would lose "one" and "two". The "lost" line ends up in no file.
TEST_F(LogFileWriterTest, FailedOpenLosesNothingWrittenBefore) {
    {
        LogFileWriter writer;
        writer.writeLine("a.log", "one\n");
        writer.writeLine("a.log", "two\n");
        try {
            writer.writeLine("missing/b.log", "lost\n");
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unable to open console filestream!\n");
        }
        writer.writeLine("a.log", "three\n");
    }
    EXPECT_EQ(readFile("a.log"), "one\ntwo\nthree\n");
    EXPECT_THAT(dir.entries(), ElementsAre("a.log"));
}

TEST_F(LogFileWriterTest, BadStreamIsReportedAtTheNextLineAndAtCloseAndWritingGoesOn) {
    const std::string lost = "There has been an error in the logging file stream!\n";
    // Declared outside the writer's block so that it still captures the report made by the
    // writer's destructor.
    const captured_fd err(2);
    {
        LogFileWriter writer;
        // Larger than any stream buffer: the write reaches the device and fails.
        writer.writeLine("/dev/full", std::string(1 << 20, 'x'));
        // The failed write only marks the stream as bad; the report waits for the next line.
        EXPECT_EQ(err.text(), "");
        writer.writeLine("/dev/full", "a\n");
        writer.writeLine("/dev/full", "b\n");
        // "a" reports the failure and resumes writing. "b" adds no second report, since both short
        // lines are only buffered and have not reached the device.
        EXPECT_EQ(err.text(), lost);
    }
    // The close could not write the buffered "a\nb\n" either.
    EXPECT_EQ(err.text(), lost + lost);
}

}  // namespace
