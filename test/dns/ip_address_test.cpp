/*
 * Checks how IPv4 and IPv6 text becomes octets in network order, and in which way each kind of bad
 * text is refused. A wrong number of IPv4 parts or unreadable IPv6 text ends the process with code
 * 1, whereas an IPv4 part that cannot be converted throws.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "ip_address.hpp"

namespace {

using testing::HasSubstr;

TEST(ip_address, parses_dotted_quads) {
    struct address_case {
        std::string text;
        std::array<unsigned char, 4> octets;
    };
    const std::vector<address_case> cases = {
        {"127.1.2.3", {127, 1, 2, 3}},
        {"255.255.255.255", {255, 255, 255, 255}},
        // A part above 255 keeps its low 8 bits: 300 is 0x12C.
        {"10.0.0.300", {10, 0, 0, 44}},
    };
    for (const address_case& c : cases) {
        SCOPED_TRACE(c.text);
        const IPAddress addr(c.text);
        EXPECT_EQ(addr.octets, c.octets);
        EXPECT_EQ(addr.asString, c.text);
    }
}

TEST(ip_address, conversion_errors_throw) {
    // These texts have four parts, so they pass the count check and fail only when a part is
    // converted: no digits give invalid_argument, a number too large for the integer type gives
    // out_of_range.
    EXPECT_THROW(IPAddress("1.x.3.4"), std::invalid_argument);
    EXPECT_THROW(IPAddress("1..3.4"), std::invalid_argument);
    EXPECT_THROW(IPAddress("1.2.3.99999999999999999999"), std::out_of_range);
}

TEST(ip_address_DeathTest, needs_exactly_four_parts) {
    for (const char* text : {"1.2.3", "1.2.3.4.5"}) {
        SCOPED_TRACE(text);
        // The report is a log line on standard output.
        EXPECT_EXIT(
            {
                ::dup2(STDERR_FILENO, STDOUT_FILENO);
                IPAddress{text};
            },
            testing::ExitedWithCode(1), HasSubstr("'data.size() == 4'"));
    }
}

TEST(ipv6_address, parses_rfc_4291_text) {
    const IPv6Address any("::");
    EXPECT_EQ(any.octets, (std::array<unsigned char, 16>{}));
    const IPv6Address mapped("::ffff:192.0.2.1");
    // The dotted tail fills the last four octets, behind the ffff group at octets 10 and 11.
    EXPECT_EQ(mapped.octets, (std::array<unsigned char, 16>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff,
                                                            0xff, 192, 0, 2, 1}));
    EXPECT_EQ(mapped.asString, "::ffff:192.0.2.1");
}

TEST(ipv6_address_DeathTest, refuses_what_is_not_an_address) {
    // A zone index names an interface of this host; a record cannot carry it.
    for (const char* text : {"", "1.2.3.4", "fe80::1%lo", "::g", "1:2:3:4:5:6:7:8:9"}) {
        SCOPED_TRACE(text);
        EXPECT_EXIT(
            {
                ::dup2(STDERR_FILENO, STDOUT_FILENO);
                IPv6Address{text};
            },
            testing::ExitedWithCode(1), HasSubstr("'parsed'"));
    }
}

}  // namespace
