// The configure-time checks of the address settings accept only what the
// relay's run-time parsers accept: a setting the build takes must work.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <asio/ip/address.hpp>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "ip_address.hpp"
#include "temp_dir.hpp"

namespace {

using testing::HasSubstr;

// The limit for one CMake run, whether it is the short script or a full configure of the project.
constexpr std::chrono::seconds CMAKE_WAIT{120};

// Whether the configure-time check `kind` (ipv4, ipv6, ip, port) accepts
// `text`, run by CMake itself over the module the build includes.
bool configure_accepts(const std::string& kind, const std::string& text) {
    // Each call starts a CMake process. The text travels as one argument of its own, so spaces,
    // semicolons and an empty text are part of what is tested.
    child_process cmake({TAVRIN_CMAKE, "-P", TAVRIN_CHECK_SCRIPT, kind, text});
    const std::optional<int> status = cmake.wait_exit(CMAKE_WAIT);
    // Exit status 0 means accepted and 1 refused. Anything else, an empty status included, equals
    // neither: it fails the test here and then counts as not accepted.
    EXPECT_TRUE(status == 0 || status == 1) << "cmake -P: " << cmake.err();
    return status == 0;
}

// The upstream's parser; its exchange socket is IPv4, so only IPv4 works.
std::optional<asio::ip::address_v4> upstream_parse(const std::string& text) {
    std::error_code error;
    // The overload with an error code reports bad text without throwing. It reads both families,
    // so "2001:db8::53" parses without error and is turned away only by the is_v4() check.
    const asio::ip::address address = asio::ip::make_address(text, error);
    if (error || !address.is_v4()) {
        return std::nullopt;
    }
    return address.to_v4();
}

bool listen_parse(const std::string& text) {
    std::error_code error;
    // Only the error matters here, for the relay may listen on either family. This parser also
    // reads a zone such as "%lo", which the other two refuse.
    asio::ip::make_address(text, error);
    return !error;
}

// What IPv6Address, the AAAA replacement's parser, reads.
bool ipv6_parse(const std::string& text) {
    std::array<unsigned char, 16> octets{};
    // inet_pton returns 1 for success, 0 for text it cannot read and -1 for an unknown family, so
    // a test for non-zero would take -1 as success.
    return ::inet_pton(AF_INET6, text.c_str(), octets.data()) == 1;
}

// A text and which family's parsers must accept it. No text is both, and one with neither flag
// must be refused by all of them.
struct address_case {
    const char* text;
    bool ipv4;
    bool ipv6;
};

// Found by gtest through the type's namespace. The quotes make an empty text or one with a space
// at either end visible in a failure message.
void PrintTo(const address_case& c, std::ostream* out) {
    *out << '\'' << c.text << '\'';
}

// Two names for true, so that a row shows its family at a glance. The compiler cannot tell them
// apart: it is the column that decides, not the name.
constexpr bool V4 = true;
constexpr bool V6 = true;
constexpr bool NO = false;

const std::vector<address_case> ADDRESS_CASES{
    {"0.0.0.0", V4, NO},
    {"1.1.1.1", V4, NO},
    {"127.1.2.3", V4, NO},
    {"255.255.255.255", V4, NO},
    {"10.200.9.0", V4, NO},
    {"010.0.0.1", NO, NO},  // a leading zero: octal to some parsers, refused by inet_pton
    {"1.2.3.04", NO, NO},
    {"00.1.2.3", NO, NO},
    {"256.0.0.1", NO, NO},
    {"1.2.3.1000", NO, NO},
    {"1.2.3", NO, NO},
    {"1.2.3.4.5", NO, NO},
    {"1.2.3.4.", NO, NO},
    {".1.2.3.4", NO, NO},
    {"1..2.3", NO, NO},
    {"1.2.3.4 ", NO, NO},
    {" 1.2.3.4", NO, NO},
    {"1.2.3.4x", NO, NO},
    {"0x1.2.3.4", NO, NO},
    {"+1.2.3.4", NO, NO},
    {"1.2.3.-4", NO, NO},
    {"1.2.3.4/24", NO, NO},
    {"16843009", NO, NO},
    {"localhost", NO, NO},
    {"", NO, NO},
    {"::", NO, V6},
    {"::1", NO, V6},
    {"fe80::1", NO, V6},
    {"2001:db8::53", NO, V6},
    {"2001:DB8:0:0:0:0:0:53", NO, V6},
    {"0000::", NO, V6},
    {"1:2:3:4:5:6:7:8", NO, V6},
    {"1:2:3:4:5:6:7::", NO, V6},
    {"::2:3:4:5:6:7:8", NO, V6},
    {"::ffff:192.0.2.1", NO, V6},
    {"::192.0.2.1", NO, V6},
    {"1:2:3:4:5:6:192.0.2.1", NO, V6},
    {"1:2:3:4:5:6:7:8::", NO, NO},  // "::" must stand for at least one group
    {"::1:2:3:4:5:6:7:8", NO, NO},
    {"1:2:3:4:5:6:7:8:9", NO, NO},
    {"1:2:3:4:5:6:7", NO, NO},
    {"1:2:3:4:5:6::192.0.2.1", NO, NO},
    {"1:192.0.2.1", NO, NO},
    {"::ffff:192.0.2.01", NO, NO},
    {"::192.0.2", NO, NO},
    {"1::2::3", NO, NO},
    {":::", NO, NO},
    {":1::", NO, NO},
    {"1::2:", NO, NO},
    {"12345::", NO, NO},
    {"g::1", NO, NO},
    {"[::1]", NO, NO},
    {"::1 ", NO, NO},
    {"::1;::2", NO, NO},  // a CMake list
};

class settings_address : public testing::TestWithParam<address_case> {};

TEST_P(settings_address, configure_check_and_run_time_parser_agree) {
    const address_case& c = GetParam();

    // TAVRIN_DNS_SERVER_IP and TAVRIN_REPLACEMENT_IP.
    const std::optional<asio::ip::address_v4> upstream = upstream_parse(c.text);
    // The run-time parser and the CMake check are each held to the table and not to each other, so
    // a failure tells which of the two is wrong.
    EXPECT_EQ(upstream.has_value(), c.ipv4) << "the upstream's parser";
    EXPECT_EQ(configure_accepts("ipv4", c.text), c.ipv4);
    // Tests the parsed value and not c.ipv4: the expectations above do not stop the test on
    // failure, and an empty optional must not be read.
    if (upstream) {
        // The replacement's parser reads some refused texts too, but every
        // accepted one to the same octets.
        EXPECT_EQ(IPAddress(c.text).octets, upstream->to_bytes());
    }
    // TAVRIN_REPLACEMENT_IPV6.
    EXPECT_EQ(ipv6_parse(c.text), c.ipv6) << "the AAAA replacement's parser";
    EXPECT_EQ(configure_accepts("ipv6", c.text), c.ipv6);
    if (c.ipv6) {
        // Acceptance alone is not enough: both parsers must also arrive at the same 16 octets.
        EXPECT_EQ(IPv6Address(c.text).octets, asio::ip::make_address_v6(c.text).to_bytes());
    }
    // TAVRIN_LISTEN_ADDRESS.
    EXPECT_EQ(listen_parse(c.text), c.ipv4 || c.ipv6) << "the listening address's parser";
    // The "ip" check takes either family, so what it accepts must be exactly what the two checks
    // above accept together.
    EXPECT_EQ(configure_accepts("ip", c.text), c.ipv4 || c.ipv6);
}

// Makes one test of each row. A row starts CMake three times, so the table's length shows in the
// running time.
INSTANTIATE_TEST_SUITE_P(texts, settings_address, testing::ValuesIn(ADDRESS_CASES));

// The one place where the build is stricter than the relay on purpose, which is why these texts
// are not in ADDRESS_CASES: there the two must agree.
TEST(settings_address_zone, is_refused_at_configure_though_the_listening_parser_reads_it) {
    // An interface of the machine the relay runs on, unknown to the build.
    for (const char* text : {"fe80::1%1", "fe80::1%lo", "::1%0"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(listen_parse(text));
        // inet_pton knows no zones and refuses the "%" itself, so the refusal by the "ipv6" check
        // agrees with its run-time parser.
        EXPECT_FALSE(ipv6_parse(text));
        EXPECT_FALSE(configure_accepts("ipv6", text));
        EXPECT_FALSE(configure_accepts("ip", text));
    }
}

TEST(settings_port, accepts_a_decimal_port_from_1_to_65535) {
    // Both ends of the range are here, and the values just outside it, 0 and 65536, are in the
    // refused list below.
    for (const char* text : {"1", "53", "5555", "65535"}) {
        EXPECT_TRUE(configure_accepts("port", text)) << text;
    }
    // 05555 would be an octal literal in the generated source.
    for (const char* text : {"0", "65536", "99999", "100000", "05555", "-1", "+53", "0x15b3",
                             "5555 ", "", "5555;53"}) {
        // Some of these are numbers in another notation: 0x15b3 is 5555 in hexadecimal, while
        // 05555 read as octal is 2925, a valid port but not the one written.
        EXPECT_FALSE(configure_accepts("port", text)) << text;
    }
}

struct refused_setting {
    const char* variable;
    const char* value;
};

// Prints the setting the way it would follow -D on the command line.
void PrintTo(const refused_setting& c, std::ostream* out) {
    *out << c.variable << '=' << c.value;
}

class settings_configure : public testing::TestWithParam<refused_setting> {};

TEST_P(settings_configure, refuses_a_value_the_relay_could_not_use) {
    // A fresh directory for each case, so no CMakeCache.txt from an earlier configure can supply a
    // value.
    const temp_dir build;
    child_process cmake({TAVRIN_CMAKE, "-S", TAVRIN_SOURCE_DIR, "-B", build.path().string(),
                         "-DTAVRIN_BUILD_TESTS=OFF",
                         std::string("-D") + GetParam().variable + "=" + GetParam().value});

    // Status 1 alone could come from any configure error. The variable's name in the error output
    // ties the failure to the setting under test.
    EXPECT_EQ(cmake.wait_exit(CMAKE_WAIT), std::optional<int>(1));
    EXPECT_THAT(cmake.err(), HasSubstr(GetParam().variable));
}

// The script tests show that the checks are right; these rows show that the project's configure
// applies them to each of these variables.
INSTANTIATE_TEST_SUITE_P(settings, settings_configure,
                         testing::Values(refused_setting{"TAVRIN_DNS_SERVER_IP", "010.0.0.1"},
                                         refused_setting{"TAVRIN_DNS_SERVER_IP", "2001:db8::53"},
                                         refused_setting{"TAVRIN_REPLACEMENT_IP", "0.0.0.00"},
                                         refused_setting{"TAVRIN_REPLACEMENT_IPV6", "::1::"},
                                         refused_setting{"TAVRIN_LISTEN_ADDRESS", "fe80::1%lo"},
                                         refused_setting{"TAVRIN_LISTEN_ADDRESS", "localhost"},
                                         refused_setting{"TAVRIN_LISTEN_PORT", "05555"}));

TEST(settings_configure_values, reach_the_relays_source) {
    const temp_dir build;
    child_process cmake({TAVRIN_CMAKE, "-S", TAVRIN_SOURCE_DIR, "-B", build.path().string(),
                         "-DTAVRIN_BUILD_TESTS=OFF", "-DTAVRIN_LISTEN_ADDRESS=127.0.0.1",
                         "-DTAVRIN_LISTEN_PORT=53", "-DTAVRIN_REPLACEMENT_IPV6=::"});
    // Stops the test on failure, since without a successful configure there is no generated file
    // worth reading.
    ASSERT_EQ(cmake.wait_exit(CMAKE_WAIT), std::optional<int>(0)) << cmake.err();

    std::ifstream generated(build.path() / "src/tavrin_dns_settings/settings_values.inc");
    // The empty braces make the end-of-stream iterator. A file that did not open gives an empty
    // string, and each expectation below then fails.
    const std::string values{std::istreambuf_iterator<char>(generated), {}};
    EXPECT_THAT(values, HasSubstr("#define TAVRIN_SETTING_LISTEN_ADDRESS \"127.0.0.1\"\n"));
    // The port is a bare number while the addresses are string literals. The newline is part of
    // the match, so a value that merely begins with 53 does not pass.
    EXPECT_THAT(values, HasSubstr("#define TAVRIN_SETTING_LISTEN_PORT 53\n"));
    EXPECT_THAT(values, HasSubstr("#define TAVRIN_SETTING_REPLACEMENT_IPV6 \"::\"\n"));
}

}  // namespace
