// Configure refuses a cache variable that looks like a setting of the
// project and is none, naming the one meant, and takes every setting the
// project declares, in a file this configure runs or not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cmake_run.hpp"
#include "temp_dir.hpp"

namespace {

using testing::HasSubstr;

TEST(setting_names, refuse_a_misspelt_setting_naming_the_one_meant) {
    struct misspelt {
        const char* option;
        const char* name;
        const char* meant;
    };
    const std::vector<misspelt> cases{
        {"-DTAVRIN_BLOCKLIST=/etc/hosts.txt", "TAVRIN_BLOCKLIST", "TAVRIN_BLOCK_LISTS"},
        {"-Dtavrin_block_ads=ON", "tavrin_block_ads", "TAVRIN_BLOCK_ADS"},
        {"-DVorn_Werorr:BOOL=ON", "Vorn_Werorr", "VORN_WERROR"},
    };
    std::vector<std::string> options;
    for (const misspelt& c : cases) {
        options.emplace_back(c.option);
    }
    const temp_dir build;
    const cmake_run r = configure_project(build.path(), options);
    EXPECT_EQ(r.status, std::optional<int>(1));
    for (const misspelt& c : cases) {
        EXPECT_THAT(one_line(r.output),
                    HasSubstr("`" + std::string(c.name) + "` is not a setting of tavrin_dns: " +
                              "did you mean `" + c.meant + "`?"));
    }
}

TEST(setting_names, take_the_projects_own_settings) {
    const temp_dir build;
    const cmake_run r = configure_project(
        build.path(), {
                          "-DTAVRIN_BLOCK_ADS:BOOL=ON",
                          // Declared where the tests are, which this configure leaves out.
                          "-DTAVRIN_REAL_BLOCK_LIST=/nowhere/adservers.txt",
                          // vorn's, set by the project before vorn declares it.
                          "-DVORN_WERROR=OFF",
                          "-DTAVRIN_SANITIZE=OFF",
                      });
    EXPECT_EQ(r.status, std::optional<int>(0)) << r.output;
}

}  // namespace
