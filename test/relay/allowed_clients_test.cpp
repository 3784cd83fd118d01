/*
 * Checks which client addresses a list of prefixes serves and which lists are refused when the
 * filter is built. Rows of addresses run against the build's default list, then against lists
 * chosen for their prefix lengths and families. The refusals have to quote the faulty text, so
 * whoever set the list can find it. One more test holds the lookup itself to no allocation.
 */
#include "allowed_clients.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <asio/ip/address.hpp>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "allocation_count.hpp"
#include "settings.hpp"

namespace {

using testing::HasSubstr;

// An address as text and the verdict expected for it; the list it is judged by comes from the test
// or from the filter_case around it.
struct client_case {
    const char* client;
    bool served;
};

// GoogleTest finds this by argument lookup and shows the address for a failing row, where it would
// otherwise print the raw bytes of the struct.
void PrintTo(const client_case& c, std::ostream* out) {
    *out << c.client;
}

// Names for the two verdicts, so that a row of the tables reads without looking up the field.
constexpr bool SERVED = true;
constexpr bool REFUSED = false;

// The built-in default: each range inside, at its first and last address,
// and one past either end.
const std::vector<client_case> DEFAULT_CASES{
    {"127.0.0.1", SERVED},
    {"127.0.0.0", SERVED},
    {"127.255.255.255", SERVED},
    {"126.255.255.255", REFUSED},
    {"128.0.0.0", REFUSED},
    {"::1", SERVED},
    {"::", REFUSED},
    {"::2", REFUSED},
    {"169.254.0.0", SERVED},
    {"169.254.255.255", SERVED},
    {"169.253.255.255", REFUSED},
    {"169.255.0.0", REFUSED},
    {"fe80::", SERVED},
    {"fe80::1%1", SERVED},  // the interface a link-local client came from
    {"febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff", SERVED},
    {"fe7f:ffff:ffff:ffff:ffff:ffff:ffff:ffff", REFUSED},
    {"fec0::", REFUSED},
    {"10.0.0.0", SERVED},
    {"10.255.255.255", SERVED},
    {"9.255.255.255", REFUSED},
    {"11.0.0.0", REFUSED},
    {"172.16.0.0", SERVED},
    {"172.31.255.255", SERVED},
    {"172.15.255.255", REFUSED},
    {"172.32.0.0", REFUSED},
    {"192.168.0.0", SERVED},
    {"192.168.255.255", SERVED},
    {"192.167.255.255", REFUSED},
    {"192.169.0.0", REFUSED},
    {"fc00::", SERVED},
    {"fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", SERVED},
    {"fbff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", REFUSED},
    {"fe00::", REFUSED},
    // IPv4-mapped: an IPv6 packet's claim (an IPv4 client comes as the IPv4
    // address it is), outside every range even where its IPv4 one is inside.
    {"::ffff:127.0.0.1", REFUSED},
    {"::ffff:10.0.0.5", REFUSED},
    {"::ffff:192.168.1.20", REFUSED},
    {"::ffff:203.0.113.5", REFUSED},
    // Global addresses.
    {"203.0.113.5", REFUSED},
    {"2001:db8::1", REFUSED},
    {"2a00:1450:4001:80b::200e", REFUSED},
    // IPv4-compatible, not IPv4-mapped: an IPv6 address like any other.
    {"::10.0.0.1", REFUSED},
};

class default_clients : public testing::TestWithParam<client_case> {};

// The build's default prefixes, as the service reads them.
TEST_P(default_clients, serve_local_networks_alone) {
    const allowed_clients defaults(ALLOWED_CLIENTS());
    // make_address throws on text it cannot parse, so a mistyped row fails as an error and does
    // not count as a refused client.
    EXPECT_EQ(defaults.allows(asio::ip::make_address(GetParam().client)), GetParam().served);
}

INSTANTIATE_TEST_SUITE_P(addresses, default_clients, testing::ValuesIn(DEFAULT_CASES));

// One list and several clients, so that the addresses on both sides of a boundary are judged by
// the same filter.
struct filter_case {
    std::vector<std::string> prefixes;
    std::vector<client_case> clients;
};

void PrintTo(const filter_case& c, std::ostream* out) {
    *out << testing::PrintToString(c.prefixes);
}

// With /25 the top bit of the last byte decides: 128 is 10000000 and inside, 127 is 01111111 and
// outside. With /127 only the last bit is free, so ::1 shares the prefix of :: and ::2 does not.
const std::vector<filter_case> FILTER_CASES{
    // Lengths that end inside a byte, and none at all.
    {{"192.0.2.128/25"},
     {{"192.0.2.127", REFUSED},
      {"192.0.2.128", SERVED},
      {"192.0.2.255", SERVED},
      {"192.0.3.128", REFUSED}}},
    {{"2001:db8::/127"}, {{"2001:db8::1", SERVED}, {"2001:db8::2", REFUSED}}},
    {{"192.0.2.7/32"}, {{"192.0.2.7", SERVED}, {"192.0.2.6", REFUSED}, {"192.0.2.8", REFUSED}}},
    // Each family's prefixes judge its own clients alone; an IPv4-mapped
    // address is an IPv6 one.
    {{"0.0.0.0/0"},
     {{"203.0.113.5", SERVED}, {"::ffff:203.0.113.5", REFUSED}, {"2001:db8::1", REFUSED}}},
    {{"::/0"},
     {{"2001:db8::1", SERVED}, {"::ffff:203.0.113.5", SERVED}, {"203.0.113.5", REFUSED}}},
    {{"any"}, {{"203.0.113.5", SERVED}, {"::ffff:203.0.113.5", SERVED}, {"2001:db8::1", SERVED}}},
};

// The suite is a class too; named allowed_clients, it would clash with the type under test.
class allowed_clientss : public testing::TestWithParam<filter_case> {};

TEST_P(allowed_clientss, serve_the_clients_in_their_prefixes) {
    const allowed_clients filter(GetParam().prefixes);
    for (const client_case& c : GetParam().clients) {
        EXPECT_EQ(filter.allows(asio::ip::make_address(c.client)), c.served) << c.client;
    }
}

INSTANTIATE_TEST_SUITE_P(prefixes, allowed_clientss, testing::ValuesIn(FILTER_CASES));

TEST(allowed_clients_allows, allocates_nothing) {
    // One prefix of each family, for clients that match the IPv4 one, neither, and the IPv6 one,
    // so that served and refused lookups are both counted.
    const allowed_clients filter({"10.0.0.0/8", "2001:db8::/32"});
    const std::vector<asio::ip::address> clients{asio::ip::make_address("10.1.2.3"),
                                                 asio::ip::make_address("::ffff:192.0.2.1"),
                                                 asio::ip::make_address("2001:db8::1")};
    // Read after the filter and the addresses have been made, since their own allocations must not
    // count.
    const std::size_t before = test_support::allocations_so_far();
    for (const asio::ip::address& client : clients) {
        filter.allows(client);
    }
    EXPECT_EQ(test_support::allocations_so_far() - before, 0u);
}

struct bad_list {
    std::vector<std::string> prefixes;
    const char* named;  // the text the refusal quotes
};

void PrintTo(const bad_list& c, std::ostream* out) {
    *out << testing::PrintToString(c.prefixes);
}

const std::vector<bad_list> BAD_LISTS{
    {{""}, ""},
    {{"any", "10.0.0.0/8"}, "any"},
    {{"10.0.0.0/8", "any"}, "any"},
    {{"ANY"}, "ANY"},
    {{"10.0.0.1/8"}, "10.0.0.1/8"},  // host bits set
    {{"2001:db8::1/32"}, "2001:db8::1/32"},
    {{"10.0.0.0"}, "10.0.0.0"},  // no length
    {{"10.0.0.0/"}, "10.0.0.0/"},
    {{"/8"}, "/8"},
    {{"10.0.0.0/33"}, "10.0.0.0/33"},
    {{"::/129"}, "::/129"},
    {{"10.0.0.0/08"}, "10.0.0.0/08"},
    {{"10.0.0.0/+8"}, "10.0.0.0/+8"},
    {{"10.0.0.0/-0"}, "10.0.0.0/-0"},
    {{"10.0.0.0/8/8"}, "10.0.0.0/8/8"},
    {{"10.0.0.0/8 "}, "10.0.0.0/8 "},
    {{"010.0.0.0/8"}, "010.0.0.0/8"},
    {{"fe80::%lo/10"}, "fe80::%lo/10"},
    {{"::ffff:10.0.0.0/104"}, "::ffff:10.0.0.0/104"},  // IPv4 clients match IPv4 prefixes
    {{"::ffff:0:0/96"}, "::ffff:0:0/96"},
    {{"10.0.0.0/8", "192.169.0.0/15"}, "192.169.0.0/15"},
};

class bad_client_lists : public testing::TestWithParam<bad_list> {};

TEST_P(bad_client_lists, are_refused_naming_the_text) {
    const bad_list& c = GetParam();
    EXPECT_THAT(
        [&c] { allowed_clients filter(c.prefixes); },
        testing::ThrowsMessage<std::invalid_argument>(HasSubstr("'" + std::string(c.named) + "'")));
}

// A list without entries is a mistake of the settings, refused at once; it means neither everyone
// nor no one.
TEST(allowed_clients_list, is_refused_when_empty) {
    EXPECT_THROW(allowed_clients(std::vector<std::string>{}), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(texts, bad_client_lists, testing::ValuesIn(BAD_LISTS));

}  // namespace
