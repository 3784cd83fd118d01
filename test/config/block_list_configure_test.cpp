// The whole project configured and built with block lists: a list that is
// missing stops the configure, one that yields no entry stops the build,
// both naming the file; a list changed on disk is read again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include "child_process.hpp"
#include "temp_dir.hpp"

namespace {

using testing::HasSubstr;

constexpr std::chrono::seconds CMAKE_WAIT{120};

struct run {
    std::optional<int> status;
    std::string output;
};

run cmake(const std::vector<std::string>& args) {
    std::vector<std::string> argv{TAVRIN_CMAKE};
    argv.insert(argv.end(), args.begin(), args.end());
    child_process p(argv);
    const std::optional<int> status = p.wait_exit(CMAKE_WAIT);
    return {status, p.out() + p.err()};
}

run configure(const temp_dir& build, const std::string& lists, const std::string& notices = "") {
    return cmake({"-S", TAVRIN_SOURCE_DIR, "-B", build.path().string(), "-G", "Ninja",
                  "-DTAVRIN_BUILD_TESTS=OFF", "-DTAVRIN_BLOCK_LISTS=" + lists,
                  "-DTAVRIN_BLOCK_LIST_NOTICES=" + notices});
}

// Builds the relay's settings, which holds its matcher image.
run build_settings(const temp_dir& build) {
    return cmake({"--build", build.path().string(), "--target", "tavrin_dns_settings"});
}

TEST(block_list_configure, refuses_a_list_that_does_not_exist) {
    const temp_dir build;
    const std::string missing = (build.path() / "no-such-list.txt").string();
    const run r = configure(build, missing);
    EXPECT_EQ(r.status, std::optional<int>(1));
    EXPECT_THAT(r.output, HasSubstr("TAVRIN_BLOCK_LISTS"));
    EXPECT_THAT(r.output, HasSubstr(missing));
}

// Their texts go into the package's copyright file, read when it is configured.
TEST(block_list_configure, refuses_a_notice_that_is_no_readable_regular_file) {
    const temp_dir build;
    const std::string readable = (build.path() / "LICENSE.list").string();
    std::ofstream(readable) << "Permission is granted.\n";
    for (const std::string& notice : {(build.path() / "no-such-notice").string(),
                                      build.path().string(), std::string("/dev/null")}) {
        SCOPED_TRACE(notice);
        const run r = configure(build, "", readable + ";" + notice);
        EXPECT_EQ(r.status, std::optional<int>(1));
        // CMake wraps the message between words.
        EXPECT_THAT(r.output, HasSubstr("TAVRIN_BLOCK_LIST_NOTICES: the notice"));
        EXPECT_THAT(r.output, HasSubstr("'" + notice + "'"));
        EXPECT_THAT(r.output, HasSubstr("readable regular"));
    }
}

TEST(block_list_configure, stops_the_build_at_a_list_without_entries_and_rereads_it_changed) {
    const temp_dir build;
    const std::string list = (build.path() / "list.txt").string();
    std::ofstream(list) << "# nothing but a comment\n127.0.0.1 localhost\n||ads.example^$popup\n";
    const run configured = configure(build, list);
    ASSERT_EQ(configured.status, std::optional<int>(0)) << configured.output;

    const run empty = build_settings(build);
    EXPECT_NE(empty.status, std::optional<int>(0));
    EXPECT_THAT(empty.output, HasSubstr(list + ": yields no entry"));
    EXPECT_THAT(empty.output, HasSubstr(list + ":3: filter syntax not read: ||ads.example^$popup"));

    std::ofstream(list, std::ios::app) << "0.0.0.0 ads.example\n";
    const run taken = build_settings(build);
    EXPECT_EQ(taken.status, std::optional<int>(0)) << taken.output;
    EXPECT_THAT(taken.output, HasSubstr(list + ": 4 lines: 1 entries taken, 1 skipped"));
    EXPECT_THAT(taken.output, HasSubstr("4 distinct entries (3 built in"));
}

}  // namespace
