// Built with an IPv6 replacement, the relay rewrites the AAAA answers of a
// disallowed name like its A answers; other names pass unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dns_builder.hpp"
#include "relay_fixture.hpp"

namespace {

using namespace dns;

// These tests run a relay built with an IPv6 replacement and check both what the client receives
// and what is logged. One exchange mixes AAAA and A answers for a disallowed name and expects each
// to get the replacement of its own family, then an allowed name goes through the same relay
// untouched. The other sends an AAAA record of the wrong length, which must end in SERVFAIL and a
// warning instead of a rewritten reply.
constexpr std::uint16_t ID = 0x0c0c;
// fd00::1:2:3, the test build's IPv6 replacement.
const bytes REPLACEMENT_V6 = cat({u32(0xfd000000), u32(0), u32(0x00000001), u32(0x00020003)});
const bytes REAL_V6 = cat({u32(0x20010db8), u32(0), u32(0), u32(6)});
const log_line SUBSTITUTION_V6{"DEBUG", "Substituting with replacement address 'fd00::1:2:3'"};

class integration_ipv6_sinkhole : public relay_test {
  protected:
    // Only the program started differs; the sockets and log helpers are those of the base fixture.
    std::vector<std::string> command() const override { return {TAVRIN_IPV6_SINKHOLE_RELAY_PATH}; }
};

TEST_F(integration_ipv6_sinkhole, aaaa_answers_of_a_disallowed_name_carry_the_replacement) {
    const bytes blocked = name("www.blocked.example");
    // The upstream's message and the expected reply come from the same code, so nothing but the
    // two addresses can differ.
    const auto response = [&](const bytes& v6, const bytes& v4) {
        return message(ID, question(blocked, AAAA))
            .answer(record(TO_QNAME, AAAA, 300, v6))
            .answer(record(TO_QNAME, A, 300, v4))
            .encode();
    };
    EXPECT_EQ(dump(exchange(query(ID, blocked, AAAA), response(REAL_V6, ipv4(192, 0, 2, 1)))),
              dump(response(REPLACEMENT_V6, ipv4(127, 1, 2, 3))));
    // The last 2 counts one substitution for each record, 9 lines in all. Only the AAAA record's
    // line names the IPv6 address, hence the count of 1 below.
    const auto lines = log_lines(3 + 2 * 2 + 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), SUBSTITUTION_V6), 1);

    // Another name's AAAA answer passes unchanged.
    const bytes allowed = message(ID, question(name("www.example.org"), AAAA))
                              .answer(record(TO_QNAME, AAAA, 300, REAL_V6))
                              .encode();
    EXPECT_EQ(dump(exchange(query(ID, name("www.example.org"), AAAA), allowed)), dump(allowed));
}

TEST_F(integration_ipv6_sinkhole, aaaa_answer_of_a_disallowed_name_not_16_bytes_gets_servfail) {
    const bytes blocked = name("ads.test");
    const bytes q = query(ID, blocked, AAAA);
    const bytes reply = exchange(q, message(ID, question(blocked, AAAA))
                                        .answer(record(TO_QNAME, AAAA, 300, bytes(15, 0x20)))
                                        .encode());
    // Stops the test here if the reply is too short for reply[3], whose low four bits hold the
    // RCODE.
    ASSERT_GE(reply.size(), 4u);
    EXPECT_EQ(reply[3] & 0x0F, 2) << "RCODE SERVFAIL";
    // Reads the log until a warning appears, so no line count is needed for this failing path.
    const auto lines = log_until([](const std::vector<log_line>& seen) {
        return std::any_of(seen.begin(), seen.end(),
                           [](const log_line& l) { return l.level == "WARN"; });
    });
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        log_line{"WARN", "SERVFAIL to " + client_name() +
                                             ": malformed response from the upstream: an AAAA "
                                             "record of a disallowed name is not 16 bytes long"}),
              lines.end());
}

}  // namespace
