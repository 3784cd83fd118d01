/*
 * Checks how fit_limits shares a descriptor limit between queries in flight and TCP connections
 * once FIXED_DESCRIPTORS are set aside, from limits with room to spare down to one below the fixed
 * need.
 */
#include "descriptors.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(descriptors, limits_that_do_not_fit_are_lowered_queries_first_to_half) {
    struct fit_case {
        const char* name;
        open_limits wanted;
        std::size_t limit;
        open_limits fitted;
    };
    // With 1024 descriptors 1008 are left to share: 128 connections keep theirs and queries drop
    // from 4096 to 880. With 40, 24 are left, so queries stop at half, 12, and connections get the
    // other 12.
    const std::vector<fit_case> cases = {
        {"fits", {64, 128}, 1024, {64, 128}},
        {"fits exactly", {64, 128}, 64 + 128 + FIXED_DESCRIPTORS, {64, 128}},
        {"one query, few descriptors", {1, 128}, 64, {1, 47}},
        {"many queries, few descriptors", {4096, 128}, 1024, {880, 128}},
        {"both lowered", {64, 128}, 40, {12, 12}},
        {"no TCP", {4096, 0}, 1024, {1008, 0}},
        {"not even the fixed ones", {64, 128}, 10, {1, 1}},
    };
    for (const fit_case& c : cases) {
        SCOPED_TRACE(c.name);
        const open_limits fitted = fit_limits(c.wanted, c.limit);
        EXPECT_EQ(fitted.in_flight, c.fitted.in_flight);
        EXPECT_EQ(fitted.connections, c.fitted.connections);
    }
}

}  // namespace
