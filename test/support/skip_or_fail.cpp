/*
 * Fails the test when CI holds a non-empty value, and skips it otherwise.
 */
#include "skip_or_fail.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

void skip_or_fail(const std::string& reason) {
    const char* ci = std::getenv("CI");
    if (ci != nullptr && *ci != '\0') {
        FAIL() << reason << " (CI is set, so this test may not be skipped)";
    }
    GTEST_SKIP() << reason;
}
