/*
 * Stresses the logger with several threads that log in different ways while they also change
 * settings, then proves that no line was lost, doubled or torn. Each line carries a unique id and
 * its thread's name, so console and files can be counted by id and compared with the full expected
 * set. The file limit is small enough to force many rollovers during the run.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <latch>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "log_test_support.hpp"
#include "vorn/std/logging.hpp"

namespace {

using namespace vorn::logging;

constexpr int THREADS = 8;
// 8 workers, 150 rounds and 5 kinds give 6000 lines to find on the console and again in the files.
constexpr int ROUNDS = 150;
constexpr std::uint64_t FILE_LIMIT = 4096;

// Every kind of line one round of a worker writes.
const std::vector<std::string> KINDS{"macro", "call", "stream", "multi", "tail"};

// With an empty kind this gives only the prefix, such as "3-7-", which the streaming calls leave
// pending for a later piece to finish.
std::string id(int worker, int round, const std::string& kind) {
    return std::to_string(worker) + "-" + std::to_string(round) + "-" + kind;
}

void work(int worker, std::latch& start) {
    const logger streamed{INFO, __FILE__, __LINE__};
    const std::string base = std::to_string(worker) + "-";
    setThreadName("w" + base + "0");
    // Holds the workers until all have arrived, so that their writing overlaps.
    start.arrive_and_wait();
    for (int round = 0; round < ROUNDS; ++round) {
        if (round % 25 == 0) {
            setThreadName("w" + base + std::to_string(round));
            // Sets the limit already in force: the settings are written while others log, but the
            // rollover size stays the same.
            setMaxFileSize(FILE_LIMIT);
        }
        VORN_LOG(INFO, "%s", id(worker, round, "macro").c_str());
        vorn::logging::log("%s", WARN, __FILE__, __LINE__, id(worker, round, "call").c_str());
        log_stream(id(worker, round, ""), streamed);
        // Completes the pending prefix as "3-7-stream", adds the whole line "3-7-multi" and leaves
        // a new "3-7-" for the tail below.
        log_stream("stream\n" + id(worker, round, "multi") + "\n" + id(worker, round, ""),
                   streamed);
        log_stream("tail\n", streamed);
    }
}

// Counts each "<id> w<worker>-<n>" line by id; a line that is not whole, or
// carries another worker's name, counts under "broken: ...".
void countLines(const std::string& text, std::map<std::string, int>& seen) {
    static const std::regex whole(R"(([0-9]+)-[0-9]+-[a-z]+ w([0-9]+)-[0-9]+)");
    for (const std::string& line : vorn::test::splitLines(text)) {
        std::smatch m;
        // "3-7-tail w3-0" counts as "3-7-tail"; with "w4-0" the two worker numbers differ and the
        // line counts as broken.
        const bool ok = std::regex_match(line, m, whole) && m[1] == m[2];
        ++seen[ok ? line.substr(0, line.find(' ')) : "broken: " + line];
    }
}

TEST(ThreadsTest, ConcurrentLinesArriveWholeExactlyOnce) {
    const vorn::test::scratch_dir dir;
    log_format settings;
    settings.logOutputFormat = "${{STR}} ${{THREAD_NAME}}\n";
    settings.logToFile = true;
    settings.logFileName = "app";
    settings.logMaxFileSize = FILE_LIMIT;
    setLogFormat(settings);

    std::string printed;
    {
        const vorn::test::captured_fd out(1);
        std::latch start(THREADS);
        std::vector<std::jthread> workers;
        for (int w = 0; w < THREADS; ++w) {
            workers.emplace_back(work, w, std::ref(start));
        }
        // Destroying the jthreads joins them, so all output is complete before it is read.
        workers.clear();
        printed = out.text();
    }
    vorn::test::flushLogFile(dir.root());

    std::map<std::string, int> expected;
    for (int w = 0; w < THREADS; ++w) {
        for (int r = 0; r < ROUNDS; ++r) {
            for (const std::string& kind : KINDS) {
                // Comparing whole maps catches a missing id, a count of two and any "broken" key
                // at once.
                expected[id(w, r, kind)] = 1;
            }
        }
    }
    std::map<std::string, int> onConsole;
    countLines(printed, onConsole);
    EXPECT_EQ(onConsole, expected);

    std::map<std::string, int> inFiles;
    const auto files = dir.entries();
    for (const std::string& name : files) {
        countLines(vorn::test::readFile(name), inFiles);
    }
    EXPECT_EQ(inFiles, expected);

    // app-0.log -> app-1.log -> ...: no number skipped, and it did roll over.
    std::vector<std::string> numbered;
    for (std::size_t n = 0; n < files.size(); ++n) {
        numbered.push_back("app-" + std::to_string(n) + ".log");
    }
    // Text order puts app-10.log before app-2.log, so the generated names need sorting to compare
    // with the directory's list.
    std::sort(numbered.begin(), numbered.end());
    EXPECT_EQ(files, numbered);
    // The shortest line, such as "0-0-call w0-0" with its line feed, has 14 bytes, so the files
    // hold at least 84000 bytes, some twenty times the limit.
    EXPECT_GT(files.size(), 2U);
}

}  // namespace
