// The configure-time checks of the address settings accept only what the
// relay's run-time parsers accept: a setting the build takes must work.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <net/if.h>

#include <array>
#include <asio/ip/address.hpp>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "allowed_clients.hpp"
#include "child_process.hpp"
#include "ip_address.hpp"
#include "ip_command.hpp"
#include "relay_fixture.hpp"
#include "temp_dir.hpp"

namespace {

using testing::HasSubstr;

constexpr std::chrono::seconds CMAKE_WAIT{120};

// Whether the configure-time check `kind` (ipv4, ipv6, port, upstream,
// listen_address, clients) accepts `text`, run by CMake itself over the
// module the build includes.
bool configure_accepts(const std::string& kind, const std::string& text) {
    child_process cmake({TAVRIN_CMAKE, "-P", TAVRIN_CHECK_SCRIPT, kind, text});
    const std::optional<int> status = cmake.wait_exit(CMAKE_WAIT);
    EXPECT_TRUE(status == 0 || status == 1) << "cmake -P: " << cmake.err();
    return status == 0;
}

// The upstream's parser; its exchange socket is IPv4, so only IPv4 works.
std::optional<asio::ip::address_v4> upstream_parse(const std::string& text) {
    std::error_code error;
    const asio::ip::address address = asio::ip::make_address(text, error);
    if (error || !address.is_v4()) {
        return std::nullopt;
    }
    return address.to_v4();
}

// One host's address, as a destination or a local address: no multicast
// group, no broadcast address.
bool unicast(const asio::ip::address_v4& address) {
    return !address.is_multicast() && address != asio::ip::address_v4::broadcast();
}

// An upstream the relay can ask: its parser reads it, and one host has it.
bool upstream_usable(const std::string& text) {
    const std::optional<asio::ip::address_v4> upstream = upstream_parse(text);
    return upstream && !upstream->is_unspecified() && unicast(*upstream);
}

// An address the relay can listen on: its parser (asio) reads it, and it is
// one of this machine's that clients ask. A link-local address needs the
// interface of its zone, and no other address has one (the parser would
// drop it unseen).
bool listening_usable(const std::string& text) {
    std::error_code error;
    const asio::ip::address address = asio::ip::make_address(text, error);
    if (error) {
        return false;
    }
    if (address.is_v4()) {
        return unicast(address.to_v4());
    }
    const asio::ip::address_v6 v6 = address.to_v6();
    if (v6.is_link_local()) {
        return v6.scope_id() != 0;
    }
    if (text.find('%') != std::string::npos) {
        return false;
    }
    return v6.is_v4_mapped() ? unicast(asio::ip::make_address_v4(asio::ip::v4_mapped, v6))
                             : !v6.is_multicast();
}

// What IPv6Address, the AAAA replacement's parser, reads.
bool ipv6_parse(const std::string& text) {
    std::array<unsigned char, 16> octets{};
    return ::inet_pton(AF_INET6, text.c_str(), octets.data()) == 1;
}

// Where a text that spells an address is no use all the same.
enum usable { AS_SPELLED, NOT_UPSTREAM, NOT_LISTENING, NEITHER, LISTENING_ONLY };

struct address_case {
    const char* text;
    bool ipv4;  // a replacement of A records, and so spelled as an upstream
    bool ipv6;  // a replacement of AAAA records
    usable use = AS_SPELLED;

    bool upstream() const { return ipv4 && use != NOT_UPSTREAM && use != NEITHER; }
    bool listening() const {
        return use == LISTENING_ONLY || ((ipv4 || ipv6) && use != NOT_LISTENING && use != NEITHER);
    }
};

void PrintTo(const address_case& c, std::ostream* out) {
    *out << '\'' << c.text << '\'';
}

constexpr bool V4 = true;
constexpr bool V6 = true;
constexpr bool NO = false;

const std::vector<address_case> ADDRESS_CASES{
    {"0.0.0.0", V4, NO, NOT_UPSTREAM},  // every local address to listen on, none to ask
    {"1.1.1.1", V4, NO},
    {"127.1.2.3", V4, NO},
    {"255.255.255.255", V4, NO, NEITHER},
    {"224.0.0.1", V4, NO, NEITHER},  // multicast, 224.0.0.0/4
    {"239.255.255.255", V4, NO, NEITHER},
    {"223.255.255.255", V4, NO},
    {"240.0.0.1", V4, NO},
    {"0.1.2.3", V4, NO},  // Linux routes 0.0.0.0/8 once a network has it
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
    {"fe80::1", NO, V6, NOT_LISTENING},  // link-local: on which interface?
    {"febf:ffff::1", NO, V6, NOT_LISTENING},
    {"fec0::1", NO, V6},
    {"fe80::1%lo", NO, NO, LISTENING_ONLY},
    {"FE80::1%lo", NO, NO, LISTENING_ONLY},
    {"fe80::1%", NO, NO},
    {"::1%lo", NO, NO},  // a zone on an address of no one link
    {"2001:db8::1%lo", NO, NO},
    {"127.0.0.1%lo", NO, NO},
    {"ff02::1", NO, V6, NOT_LISTENING},
    {"ff02::1%lo", NO, NO},
    {"::ffff:224.0.0.1", NO, V6, NOT_LISTENING},
    {"::ffff:255.255.255.255", NO, V6, NOT_LISTENING},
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

    // TAVRIN_REPLACEMENT_IP, and TAVRIN_DNS_SERVER_IP.
    const std::optional<asio::ip::address_v4> upstream = upstream_parse(c.text);
    EXPECT_EQ(upstream.has_value(), c.ipv4) << "the upstream's parser";
    EXPECT_EQ(configure_accepts("ipv4", c.text), c.ipv4);
    EXPECT_EQ(upstream_usable(c.text), c.upstream()) << "an upstream";
    EXPECT_EQ(configure_accepts("upstream", c.text), c.upstream());
    if (upstream) {
        // The replacement's parser reads some refused texts too, but every
        // accepted one to the same octets.
        EXPECT_EQ(IPAddress(c.text).octets, upstream->to_bytes());
    }
    // TAVRIN_REPLACEMENT_IPV6.
    EXPECT_EQ(ipv6_parse(c.text), c.ipv6) << "the AAAA replacement's parser";
    EXPECT_EQ(configure_accepts("ipv6", c.text), c.ipv6);
    if (c.ipv6) {
        EXPECT_EQ(IPv6Address(c.text).octets, asio::ip::make_address_v6(c.text).to_bytes());
    }
    // TAVRIN_LISTEN_ADDRESS.
    EXPECT_EQ(listening_usable(c.text), c.listening()) << "a listening address";
    EXPECT_EQ(configure_accepts("listen_address", c.text), c.listening());
}

INSTANTIATE_TEST_SUITE_P(texts, settings_address, testing::ValuesIn(ADDRESS_CASES));

struct zone_case {
    const char* name;
    bool linux_accepts;  // as the name of an interface
    bool configure_accepts;
};

void PrintTo(const zone_case& c, std::ostream* out) {
    *out << '\'' << c.name << '\'';
}

const std::vector<zone_case> ZONE_CASES{
    {"eth0", true, true},
    {"br-lan", true, true},
    {"veth.100", true, true},
    {"wg_0@x+y=z", true, true},
    {"...", true, true},
    {"abcdefghijklmno", true, true},  // 15 characters, the most
    {"abcdefghijklmnop", false, false},
    {"", false, false},
    {".", false, false},
    {"..", false, false},
    {"a/b", false, false},
    {"a:b", false, false},
    {"a b", false, false},
    {"a%b", false, false},
    // Linux takes these; the build would carry them badly, or read an index.
    {"12", true, false},
    {"a;b", true, false},
    {"a\"b", true, false},
    {"a\\b", true, false},
    {"a#b", true, false},
    {"\xc3\xa9", true, false},
};

class settings_listen_zone : public private_network_test,
                             public testing::WithParamInterface<zone_case> {};

// The zone's name is checked against Linux itself: an interface by that name
// is made in the test's own network namespace.
TEST_P(settings_listen_zone, is_an_interface_name_linux_allows) {
    if (set_up_stopped()) {
        return;
    }
    const zone_case& c = GetParam();
    const std::string address = std::string("fe80::1%") + c.name;
    EXPECT_EQ(run_ip({"link", "add", c.name, "type", "veth", "peer", "name", "tavrin-peer"}) == 0,
              c.linux_accepts);
    EXPECT_EQ(configure_accepts("listen_address", address), c.configure_accepts);
    if (c.linux_accepts && c.configure_accepts) {
        // The relay's parser binds on that interface.
        EXPECT_EQ(asio::ip::make_address_v6(address).scope_id(), ::if_nametoindex(c.name));
    }
}

INSTANTIATE_TEST_SUITE_P(names, settings_listen_zone, testing::ValuesIn(ZONE_CASES));

// The run-time parser of TAVRIN_ALLOWED_CLIENTS, over a CMake list.
bool clients_parse(const std::string& list) {
    std::vector<std::string> prefixes;
    for (std::size_t start = 0; !list.empty() && start <= list.size();) {
        const std::size_t end = std::min(list.find(';', start), list.size());
        prefixes.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    try {
        const allowed_clients filter(prefixes);
        return true;
    } catch (const std::invalid_argument&) {
        return false;
    }
}

TEST(settings_clients, configure_check_and_run_time_parser_agree) {
    const std::vector<std::pair<const char*, bool>> cases{
        {"127.0.0.0/8;::1/128;169.254.0.0/16;fe80::/10;10.0.0.0/8;172.16.0.0/12;192.168.0.0/16;"
         "fc00::/7",
         true},
        {"any", true},
        {"0.0.0.0/0;::/0", true},
        {"192.0.2.128/25;2001:db8:8000::/33", true},
        {"", false},
        {"any;10.0.0.0/8", false},
        {"10.0.0.0/8;", false},
        {"10.0.0.1/8", false},
        {"192.0.3.0/23", false},
        {"2001:db8:4000::/33", false},
        {"10.0.0.0/33", false},
        {"::/129", false},
        {"10.0.0.0", false},
        {"10.0.0.0/08", false},
        {"::ffff:10.0.0.0/104", false},
        {"fe80::%lo/10", false},
    };
    for (const auto& [list, accepted] : cases) {
        SCOPED_TRACE(list);
        EXPECT_EQ(clients_parse(list), accepted) << "the relay's parser";
        EXPECT_EQ(configure_accepts("clients", list), accepted);
    }
}

TEST(settings_port, accepts_a_decimal_port_from_1_to_65535) {
    for (const char* text : {"1", "53", "5555", "65535"}) {
        EXPECT_TRUE(configure_accepts("port", text)) << text;
    }
    // 05555 would be an octal literal in the generated source.
    for (const char* text : {"0", "65536", "99999", "100000", "05555", "-1", "+53", "0x15b3",
                             "5555 ", "", "5555;53"}) {
        EXPECT_FALSE(configure_accepts("port", text)) << text;
    }
}

// The -D options of one configure run.
using options = std::vector<std::string>;

child_process configure(const temp_dir& build, const options& settings) {
    std::vector<std::string> argv{TAVRIN_CMAKE,          "-S",
                                  TAVRIN_SOURCE_DIR,     "-B",
                                  build.path().string(), "-DTAVRIN_BUILD_TESTS=OFF"};
    for (const std::string& setting : settings) {
        argv.push_back("-D" + setting);
    }
    return child_process(argv);
}

struct refused_setting {
    options settings;
    std::vector<const char*> named{};  // in the error, beside each variable set
};

void PrintTo(const refused_setting& c, std::ostream* out) {
    *out << testing::PrintToString(c.settings);
}

class settings_configure : public testing::TestWithParam<refused_setting> {};

TEST_P(settings_configure, refuses_a_value_the_relay_could_not_use) {
    const temp_dir build;
    child_process cmake = configure(build, GetParam().settings);

    EXPECT_EQ(cmake.wait_exit(CMAKE_WAIT), std::optional<int>(1));
    for (const std::string& setting : GetParam().settings) {
        EXPECT_THAT(cmake.err(), HasSubstr(setting.substr(0, setting.find('='))));
    }
    for (const char* text : GetParam().named) {
        EXPECT_THAT(cmake.err(), HasSubstr(text));
    }
}

INSTANTIATE_TEST_SUITE_P(
    settings, settings_configure,
    testing::Values(refused_setting{{"TAVRIN_DNS_SERVER_IP=010.0.0.1"}},
                    refused_setting{{"TAVRIN_DNS_SERVER_IP=2001:db8::53"}},
                    refused_setting{{"TAVRIN_DNS_SERVER_IP=0.0.0.0"}, {"no host's address"}},
                    refused_setting{{"TAVRIN_DNS_SERVER_IP=255.255.255.255"}, {"broadcast"}},
                    refused_setting{{"TAVRIN_DNS_SERVER_IP=224.0.0.53"}, {"multicast"}},
                    refused_setting{{"TAVRIN_REPLACEMENT_IP=0.0.0.00"}},
                    refused_setting{{"TAVRIN_REPLACEMENT_IPV6=::1::"}},
                    refused_setting{{"TAVRIN_REPLACEMENT_IPV6=fe80::1%lo"}},
                    refused_setting{{"TAVRIN_LISTEN_ADDRESS=fe80::1"}, {"link-local"}},
                    refused_setting{{"TAVRIN_LISTEN_ADDRESS=2001:db8::1%eth0"}, {"zone"}},
                    refused_setting{{"TAVRIN_LISTEN_ADDRESS=ff02::1"}, {"multicast"}},
                    refused_setting{{"TAVRIN_LISTEN_ADDRESS=localhost"}},
                    refused_setting{{"TAVRIN_LISTEN_PORT=05555"}},
                    refused_setting{{"TAVRIN_ALLOWED_CLIENTS=10.0.0.1/8"}, {"'10.0.0.1/8'"}},
                    refused_setting{{"TAVRIN_ALLOWED_CLIENTS=10.0.0.0/8;any"}, {"'any'"}},
                    refused_setting{{"TAVRIN_ALLOWED_CLIENTS="}},
                    // The relay as its own upstream.
                    refused_setting{{"TAVRIN_LISTEN_PORT=53", "TAVRIN_DNS_SERVER_IP=127.0.0.1"},
                                    {"TAVRIN_LISTEN_ADDRESS"}},
                    refused_setting{{"TAVRIN_LISTEN_ADDRESS=0.0.0.0", "TAVRIN_LISTEN_PORT=53",
                                     "TAVRIN_DNS_SERVER_IP=127.0.0.53"}},
                    refused_setting{{"TAVRIN_LISTEN_ADDRESS=192.0.2.1", "TAVRIN_LISTEN_PORT=53",
                                     "TAVRIN_DNS_SERVER_IP=192.0.2.1"}},
                    refused_setting{{"TAVRIN_LISTEN_ADDRESS=::ffff:192.0.2.1",
                                     "TAVRIN_LISTEN_PORT=53", "TAVRIN_DNS_SERVER_IP=192.0.2.1"}},
                    refused_setting{{"TAVRIN_BLOCKED_TTL=2147483648"}},
                    refused_setting{{"TAVRIN_BLOCKED_TTL=060"}},
                    refused_setting{{"TAVRIN_BLOCK_ADS=maybe"}},
                    refused_setting{{"TAVRIN_BLOCK_CNAMES=maybe"}},
                    refused_setting{{"TAVRIN_MAX_IN_FLIGHT=0"}, {"1 to 4096"}},
                    refused_setting{{"TAVRIN_MAX_IN_FLIGHT=4097"}, {"1 to 4096"}},
                    refused_setting{{"TAVRIN_MAX_IN_FLIGHT=064"}}));

struct accepted_settings {
    options settings;
    std::vector<const char*> generated;  // lines of the relay's settings source
};

void PrintTo(const accepted_settings& c, std::ostream* out) {
    *out << testing::PrintToString(c.settings);
}

class settings_configure_values : public testing::TestWithParam<accepted_settings> {};

TEST_P(settings_configure_values, reach_the_relays_source) {
    const temp_dir build;
    child_process cmake = configure(build, GetParam().settings);
    ASSERT_EQ(cmake.wait_exit(CMAKE_WAIT), std::optional<int>(0)) << cmake.err();

    std::ifstream generated(build.path() / "src/tavrin_dns_settings/settings_values.inc");
    const std::string values{std::istreambuf_iterator<char>(generated), {}};
    for (const char* line : GetParam().generated) {
        EXPECT_THAT(values, HasSubstr(std::string(line) + "\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    settings, settings_configure_values,
    testing::Values(
        accepted_settings{{"TAVRIN_LISTEN_ADDRESS=127.0.0.1", "TAVRIN_LISTEN_PORT=53",
                           "TAVRIN_REPLACEMENT_IPV6=::"},
                          {"#define TAVRIN_SETTING_LISTEN_ADDRESS \"127.0.0.1\"",
                           "#define TAVRIN_SETTING_LISTEN_PORT 53",
                           "#define TAVRIN_SETTING_REPLACEMENT_IPV6 \"::\"",
                           "#define TAVRIN_SETTING_ALLOWED_CLIENTS \"127.0.0.0/8\", \"::1/128\", "
                           "\"169.254.0.0/16\", \"fe80::/10\", \"10.0.0.0/8\", \"172.16.0.0/12\", "
                           "\"192.168.0.0/16\", \"fc00::/7\""}},
        // Near the relay as its own upstream: asked on another address.
        accepted_settings{
            {"TAVRIN_LISTEN_ADDRESS=fe80::1%eth0", "TAVRIN_LISTEN_PORT=53",
             "TAVRIN_DNS_SERVER_IP=127.0.0.1", "TAVRIN_ALLOWED_CLIENTS=fe80::/10;2001:db8::/32"},
            {"#define TAVRIN_SETTING_LISTEN_ADDRESS \"fe80::1%eth0\"",
             "#define TAVRIN_SETTING_ALLOWED_CLIENTS \"fe80::/10\", "
             "\"2001:db8::/32\""}},
        accepted_settings{{"TAVRIN_LISTEN_ADDRESS=::1", "TAVRIN_LISTEN_PORT=53",
                           "TAVRIN_DNS_SERVER_IP=127.0.0.1", "TAVRIN_ALLOWED_CLIENTS=any"},
                          {"#define TAVRIN_SETTING_ALLOWED_CLIENTS \"any\""}},
        accepted_settings{{"TAVRIN_LISTEN_ADDRESS=127.0.0.2", "TAVRIN_LISTEN_PORT=53",
                           "TAVRIN_DNS_SERVER_IP=127.0.0.1"},
                          {"#define TAVRIN_SETTING_UPSTREAM \"127.0.0.1\""}},
        accepted_settings{
            {"TAVRIN_LISTEN_ADDRESS=0.0.0.0", "TAVRIN_LISTEN_PORT=5353",
             "TAVRIN_DNS_SERVER_IP=127.0.0.1"},
            {"#define TAVRIN_SETTING_LISTEN_PORT 5353", "#define TAVRIN_SETTING_MAX_IN_FLIGHT 1",
             "#define TAVRIN_SETTING_BLOCK_CNAMES false"}},
        accepted_settings{{"TAVRIN_MAX_IN_FLIGHT=4096"},
                          {"#define TAVRIN_SETTING_MAX_IN_FLIGHT 4096"}},
        accepted_settings{{"TAVRIN_BLOCK_CNAMES=ON"},
                          {"#define TAVRIN_SETTING_BLOCK_CNAMES true"}}));

}  // namespace
