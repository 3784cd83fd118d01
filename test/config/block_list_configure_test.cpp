// The whole project configured and built with block lists: a list that is
// missing or no regular file stops the configure, one that yields no entry
// or is no list at all stops the build, each naming the file; a list
// changed on disk is read again; the report counts exceptions and names the
// entries that reach far.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "cmake_run.hpp"
#include "temp_dir.hpp"

namespace {

using testing::HasSubstr;

cmake_run configure(const temp_dir& build, const std::string& lists,
                    const std::string& notices = "") {
    return configure_project(build.path(), {"-DTAVRIN_BLOCK_LISTS=" + lists,
                                            "-DTAVRIN_BLOCK_LIST_NOTICES=" + notices});
}

// Builds the relay's settings, which holds its matcher image.
cmake_run build_settings(const temp_dir& build) {
    return run_cmake({"--build", build.path().string(), "--target", "tavrin_dns_settings"});
}

// Reads the lists into the relay's image, and no more.
cmake_run build_image(const temp_dir& build) {
    return run_cmake({"--build", build.path().string(), "--target", "tavrin_dns_settings_image"});
}

TEST(block_list_configure, refuses_a_list_that_does_not_exist) {
    const temp_dir build;
    const std::string missing = (build.path() / "no-such-list.txt").string();
    const cmake_run r = configure(build, missing);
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
        const cmake_run r = configure(build, "", readable + ";" + notice);
        EXPECT_EQ(r.status, std::optional<int>(1));
        // CMake wraps the message between words.
        EXPECT_THAT(r.output, HasSubstr("TAVRIN_BLOCK_LIST_NOTICES: the notice"));
        EXPECT_THAT(r.output, HasSubstr("'" + notice + "'"));
        EXPECT_THAT(r.output, HasSubstr("readable regular"));
    }
}

// A device or a FIFO would keep the build reading for good.
TEST(block_list_configure, refuses_a_list_that_is_no_regular_file) {
    const temp_dir dir;
    const std::string fifo = (dir.path() / "list.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string setting : {"TAVRIN_BLOCK_LISTS", "TAVRIN_ALLOW_LISTS"}) {
        for (const std::string& path : {std::string("/dev/zero"), fifo}) {
            SCOPED_TRACE(setting + "=" + path);
            const temp_dir build;
            const cmake_run r = configure_project(build.path(), {"-D" + setting + "=" + path});
            EXPECT_EQ(r.status, std::optional<int>(1));
            EXPECT_THAT(one_line(r.output),
                        HasSubstr(setting + ": the list '" + path + "' is not a regular file"));
        }
    }
}

TEST(block_list_configure, stops_the_build_at_a_list_without_entries_and_rereads_it_changed) {
    const temp_dir build;
    const std::string list = (build.path() / "list.txt").string();
    std::ofstream(list) << "# nothing but a comment\n127.0.0.1 localhost\n||ads.example^$popup\n";
    const cmake_run configured = configure(build, list);
    ASSERT_EQ(configured.status, std::optional<int>(0)) << configured.output;

    const cmake_run empty = build_settings(build);
    EXPECT_NE(empty.status, std::optional<int>(0));
    EXPECT_THAT(empty.output, HasSubstr(list + ": yields no entry"));
    EXPECT_THAT(empty.output, HasSubstr(list + ":3: filter syntax not read: ||ads.example^$popup"));

    std::ofstream(list, std::ios::app) << "0.0.0.0 ads.example\n";
    const cmake_run taken = build_settings(build);
    EXPECT_EQ(taken.status, std::optional<int>(0)) << taken.output;
    EXPECT_THAT(taken.output, HasSubstr(list + ": 4 lines: 1 entries taken, 1 skipped"));
    EXPECT_THAT(taken.output, HasSubstr("4 distinct entries (3 built in"));
}

std::string random_bytes(std::size_t size) {
    std::mt19937 random(22);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    return bytes;
}

// One tree, configured again for each case: what a downloaded file that is
// no list does, and what a list of exceptions and far-reaching entries shows.
TEST(block_list_configure, stops_the_build_at_a_file_that_is_no_list) {
    const temp_dir build;
    const std::filesystem::path dir = build.path() / "lists";
    std::filesystem::create_directory(dir);
    const std::string junk = (dir / "junk.txt").string();
    std::ofstream(junk, std::ios::binary) << random_bytes(1 << 20);
    const std::string page = (dir / "page.txt").string();
    std::ofstream(page) << "<!DOCTYPE html>\n<html>\n<head><title>Moved</title></head>\n<body>\n"
                        << "<p>The list has moved <a href=\"/lists/hosts\">here</a>.</p>\n"
                        << "</body>\n</html>\n";
    struct no_list {
        const std::string& path;
        const char* says;
    };
    for (const no_list& c :
         {no_list{junk, ": is not a list: "}, no_list{page, ": yields no entry"}}) {
        SCOPED_TRACE(c.path);
        const cmake_run configured = configure(build, c.path);
        ASSERT_EQ(configured.status, std::optional<int>(0)) << configured.output;
        const cmake_run built = build_image(build);
        EXPECT_NE(built.status, std::optional<int>(0));
        EXPECT_THAT(built.output, HasSubstr("error: " + c.path + c.says));
    }

    // A relative path starts at the source tree, and the report names the
    // list as the setting does.
    const std::string filters =
        std::filesystem::relative(dir / "filters.txt", TAVRIN_SOURCE_DIR).string();
    std::ofstream(dir / "filters.txt")
        << "[Adblock Plus 2.0]\n||ads.example^\n@@||ok.ads.example^\n"
        << "||zip^\n||tracker.example^$important\n";
    const std::string allow = (dir / "allow.txt").string();
    std::ofstream(allow) << "cdn.example\n";
    const cmake_run configured = configure_project(
        build.path(), {"-DTAVRIN_BLOCK_LISTS=" + filters, "-DTAVRIN_ALLOW_LISTS=" + allow,
                       "-DTAVRIN_STRICT_MATCHING=ON"});
    ASSERT_EQ(configured.status, std::optional<int>(0)) << configured.output;
    const cmake_run built = build_image(build);
    EXPECT_EQ(built.status, std::optional<int>(0)) << built.output;
    EXPECT_THAT(built.output, HasSubstr(filters + ": 5 lines: 4 entries taken, 0 skipped"));
    EXPECT_THAT(built.output,
                HasSubstr(filters + ": of them 1 exceptions (@@||name^) and 1 important"));
    EXPECT_THAT(built.output,
                HasSubstr(filters + ": 1 entries are a single label, which blocks a whole "
                                    "top-level domain under the label rule: zip\n"));
    EXPECT_THAT(built.output, HasSubstr(allow + ": an allow list: no list blocks its entries"));
    EXPECT_THAT(built.output, HasSubstr("6 distinct entries (3 built in, 0 duplicates dropped)"));
    EXPECT_THAT(built.output, HasSubstr("2 distinct exceptions"));
}

}  // namespace
