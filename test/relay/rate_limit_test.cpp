/*
 * Checks a limiter that lets one log line through a period and counts the others. admit says
 * whether a line may be written now, and take_held hands over the count once the period has ended.
 * The caller asks take_held first, as that count takes the new period's line.
 */
#include "rate_limit.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace {

using namespace std::chrono_literals;
using clock_type = rate_limit::clock;

TEST(rate_limit, writes_one_line_a_period_and_counts_the_rest) {
    const clock_type::time_point t0{};
    rate_limit limit(1s);
    EXPECT_TRUE(limit.admit(t0));
    EXPECT_EQ(limit.due(), std::nullopt) << "nothing held yet";
    EXPECT_FALSE(limit.admit(t0 + 200ms));
    EXPECT_FALSE(limit.admit(t0 + 700ms));
    EXPECT_EQ(limit.take_held(t0 + 999ms), 0U) << "the period is not over";
    EXPECT_EQ(limit.due(), t0 + 1s);

    // The count is the line of the next period: what comes in it is held.
    EXPECT_EQ(limit.take_held(t0 + 1s), 2U);
    EXPECT_FALSE(limit.admit(t0 + 1400ms));
    EXPECT_EQ(limit.take_held(t0 + 2s), 1U);
    EXPECT_EQ(limit.due(), std::nullopt);

    // Quiet for a period: the next one is written whole again.
    EXPECT_TRUE(limit.admit(t0 + 3s));
}

TEST(rate_limit, a_flood_writes_no_more_than_one_line_a_period) {
    const clock_type::time_point t0{};
    rate_limit limit(1s);
    int lines = 0;
    std::uint64_t counted = 0;
    constexpr int DATAGRAMS = 100000;
    // 100,000 datagrams over 10 seconds.
    for (int i = 0; i < DATAGRAMS; ++i) {
        // One datagram each 100 microseconds, the last at 9.9999 s.
        const auto now = t0 + std::chrono::microseconds(100) * i;
        if (const std::uint64_t held = limit.take_held(now)) {
            ++lines;
            counted += held;
        }
        lines += limit.admit(now) ? 1 : 0;
    }
    // The first line and the counts at 1 to 9 s make 10; this last count would be the eleventh.
    const std::uint64_t last = limit.take_held(t0 + 11s);
    EXPECT_LE(lines, 11);
    // The 1 is the datagram admitted at t0, which was written and not held.
    EXPECT_EQ(counted + last + 1, static_cast<std::uint64_t>(DATAGRAMS)) << "none lost uncounted";
}

}  // namespace
