/*
 * Checks what failed assertions and b_throw write through the logger, how printStacktrace lays out
 * its frames, and that a passing check behaves as one ordinary statement. The fixture resets the
 * process-wide log settings before each test and picks a template that makes each report line
 * start with "ERROR assert.cpp|". Checks that end the process run in death tests, whose child
 * redirects standard output to standard error so the report can be matched; the other report tests
 * capture standard output in the same process.
 */
#include "vorn/std/assert.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "vorn/std/logging.hpp"
#include "vorn/std/stack_trace.hpp"
#include "vorn/std/string.hpp"

namespace {

using namespace vorn::logging;

const std::string ARROW = "\xE2\xAE\xA1";

// The report's lines without time or colours, still showing level and file.
class vorn_assert : public testing::Test {
  protected:
    void SetUp() override {
        loggingFormat = log_format{};
        loggingFormat.logOutputFormat = "${{LOG_LEVEL}} ${{FILE}}|${{STR}}\n";
    }
};

using vorn_assert_DeathTest = vorn_assert;

// Puts a backslash before each character that is special in a regular expression, so that "a.b"
// becomes "a\.b" and a path matches only itself.
std::string escaped(std::string_view text) {
    std::string pattern;
    for (const char c : text) {
        if (std::string_view(".[]{}()\\*+?^$|").find(c) != std::string_view::npos) {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern;
}

// The failing check sits three lines below.
constexpr int CHECK_LINE = __LINE__ + 3;

void checkIsTwo(int value) {
    VORN_ASSERT(value == 2);
}

TEST_F(vorn_assert_DeathTest, failed_check_reports_its_stack_and_exits_with_one) {
    const std::string report = "ERROR assert\\.cpp\\|";
    // The "^" rules out output before the report, while the open end allows further frames. The
    // first frame line may not begin with a tab or the arrow's first byte; the next three must be
    // indented by one, two and three tabs.
    const std::string pattern =
        "^" + report + "The assertion 'value == 2' has failed in file '" + escaped(__FILE__) + ":" +
        std::to_string(CHECK_LINE) + "'\n" + report + "Stack Trace:\n" + report +
        "[^\t\n\xE2][^\n]* in 'assert_death_test\\.cpp:" + std::to_string(CHECK_LINE) + "'\n" +
        report + "\t" + ARROW + "[^\t\n]*\n" + report + "\t\t" + ARROW + "[^\t\n]*\n" + report +
        "\t\t\t" + ARROW + "[^\t\n]*\n";
    // The report goes to standard output, which the death test does not see.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            checkIsTwo(3);
        },
        testing::ExitedWithCode(1), pattern);
}

// The check sits in a header, so its directory and line number are left open in the pattern, and
// only the first frame is matched.
TEST_F(vorn_assert_DeathTest, split_with_an_empty_text_delimiter_fails_its_check) {
    const std::string report = "ERROR assert\\.cpp\\|";
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            vorn::string::split("a.b", std::string());
        },
        testing::ExitedWithCode(1),
        "^" + report + "The assertion '!delim\\.empty\\(\\)' has failed in file '[^']*" +
            escaped("vorn/std/string.hpp") + ":[0-9]+'\n" + report + "Stack Trace:\n" + report +
            "[^\n]* in 'string\\.hpp:[0-9]+'\n");
}

TEST_F(vorn_assert, passing_check_evaluates_its_condition_once) {
    int evaluations = 0;
    VORN_ASSERT(++evaluations == 1);
    EXPECT_EQ(evaluations, 1);
}

// If the macro expanded to a bare `if`, the `else` would bind to it; with `taken` false the whole
// inner statement would be skipped and `elseRan` would stay false.
TEST_F(vorn_assert, check_is_one_statement_under_a_dangling_else) {
    const bool taken = false;
    bool elseRan = false;
    if (taken)
        VORN_ASSERT(false);
    else
        elseRan = true;
    EXPECT_TRUE(elseRan);
}

// Frame 0 is dropped and frame 1 shows the given call site instead of its symbol. The rest cover a
// mangled name kept as it is, an empty name that leaves only the module, a line without "(", and a
// name without "+", which runs to the end of the line.
TEST_F(vorn_assert, stack_lines_indent_and_name_each_frame) {
    const char* frames[] = {
        "skipped(b_assert_failed+0x1) [0x0]",
        "./prog(main+0x10) [0x1]",
        "./prog(_Z3runv+0x2a) [0x2]",
        "/lib/libc.so.6(+0x29d90) [0x3]",
        "bare+0x4",
        "./prog(sym) [0x5]",
    };
    testing::internal::CaptureStdout();
    vorn::printStacktrace(const_cast<char**>(frames), std::size(frames), "/src/dir/check.cpp", 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR assert.cpp|./prog in 'check.cpp:7'\n"
              "ERROR assert.cpp|\t" +
                  ARROW + "./prog in _Z3runv\n" + "ERROR assert.cpp|\t\t" + ARROW +
                  "/lib/libc.so.6\n" + "ERROR assert.cpp|\t\t\t" + ARROW + "bare+0x4 in bare\n" +
                  "ERROR assert.cpp|\t\t\t\t" + ARROW + "./prog in sym) [0x5]\n");
}

TEST_F(vorn_assert, exception_report_returns_after_its_stack) {
    testing::internal::CaptureStdout();
    vorn::b_throw("boom", "/src/dir/thrower.cpp", 9);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string head =
        "ERROR assert.cpp|An exception 'boom' has occurred in file '/src/dir/thrower.cpp:9'\n"
        "ERROR assert.cpp|Stack Trace:\n"
        "ERROR assert.cpp|";
    // Must be fatal: with output shorter than `head`, the substr call below would throw.
    ASSERT_EQ(out.substr(0, head.size()), head) << out;
    const std::string first = out.substr(head.size(), out.find('\n', head.size()) - head.size());
    EXPECT_TRUE(first.ends_with(" in 'thrower.cpp:9'")) << first;
    EXPECT_NE(out.find("\n"
                       "ERROR assert.cpp|\t" +
                       ARROW),
              std::string::npos)
        << out;
}

TEST_F(vorn_assert, macro_filename_ignores_print_full_file_name) {
    loggingFormat.printFullFileName = true;
    EXPECT_EQ(vorn::_macro_filename("/a/b/c.cpp"), "c.cpp");
    EXPECT_EQ(vorn::_macro_filename("c.cpp"), "c.cpp");
    EXPECT_EQ(vorn::_macro_filename("dir/"), "");
}

}  // namespace
