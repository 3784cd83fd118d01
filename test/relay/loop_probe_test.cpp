// The relay's own probe: what it sends, how often, and how it tells a
// forwarding loop from a client's query.
#include "loop_probe.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns_builder.hpp"

namespace {

using namespace dns;
using std::chrono::seconds;
using clock_type = loop_probe::clock;

bytes as_bytes(std::span<const unsigned char> s) {
    return bytes(s.begin(), s.end());
}

// The probe as a resolver of the loop sends it on: its own ID, its letters
// in another case.
bytes forwarded(bytes probe) {
    probe[0] ^= 0x5a;
    for (std::size_t i = 12; i < probe.size() - 4; ++i) {
        if (probe[i] >= 'a' && probe[i] <= 'z') {
            probe[i] = static_cast<unsigned char>(probe[i] - 'a' + 'A');
        }
    }
    return probe;
}

TEST(loop_probe, asks_a_name_no_client_can_know_at_start_and_each_minute_of_forwarding) {
    loop_probe probe;
    const auto start = clock_type::now();
    const auto first = probe.due(start);
    ASSERT_TRUE(first);
    const bytes sent = as_bytes(*first);
    const message_view view(sent);
    ASSERT_TRUE(view.single_question());
    EXPECT_EQ(view.first_question()->qtype, A);
    // 16 hex digits, then the reserved suffix.
    EXPECT_EQ(sent[12], 16);
    EXPECT_EQ(std::string(sent.begin() + 29, sent.end() - 5),
              std::string("\x0ctavrin-probe\x07invalid"));

    EXPECT_FALSE(probe.due(start + seconds{61})) << "nothing forwarded, nothing to probe";
    probe.forwarded();
    EXPECT_FALSE(probe.due(start + seconds{59}));
    const auto second = probe.due(start + seconds{61});
    ASSERT_TRUE(second);
    EXPECT_NE(as_bytes(*second), sent) << "a fresh name each time";
}

TEST(loop_probe, tells_its_own_probe_from_a_clients_query) {
    loop_probe probe;
    const auto start = clock_type::now();
    const bytes sent = as_bytes(*probe.due(start));
    loop_probe::change changed = loop_probe::change::none;

    // A client's query, even one for a name under the suffix, is never a probe.
    const bytes other = query(0x1234, name("0123456789abcdef.tavrin-probe.invalid"));
    EXPECT_FALSE(probe.returned(message_view(other), changed));
    EXPECT_FALSE(probe.in_loop());

    EXPECT_TRUE(probe.returned(message_view(forwarded(sent)), changed));
    EXPECT_EQ(changed, loop_probe::change::loop_found);
    EXPECT_TRUE(probe.in_loop());
    EXPECT_TRUE(probe.returned(message_view(sent), changed));
    EXPECT_EQ(changed, loop_probe::change::none) << "found once";
}

TEST(loop_probe, a_loop_is_over_once_a_probe_stops_coming_back) {
    loop_probe probe;
    const auto start = clock_type::now();
    loop_probe::change changed = loop_probe::change::none;
    probe.returned(message_view(as_bytes(*probe.due(start))), changed);
    ASSERT_TRUE(probe.in_loop());

    // In a loop it asks sooner, and the last probe came back: still in it.
    EXPECT_EQ(probe.settle(start + seconds{5}), loop_probe::change::none);
    const auto again = probe.due(start + loop_probe::EVERY_IN_A_LOOP);
    ASSERT_TRUE(again);
    const bytes late = as_bytes(*again);
    EXPECT_EQ(probe.settle(start + loop_probe::EVERY_IN_A_LOOP + seconds{1}),
              loop_probe::change::none);
    EXPECT_EQ(probe.settle(start + loop_probe::EVERY_IN_A_LOOP + loop_probe::PROBE_WAIT),
              loop_probe::change::loop_over);
    EXPECT_FALSE(probe.in_loop());
}

}  // namespace
