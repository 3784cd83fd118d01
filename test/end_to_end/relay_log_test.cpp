// The relay's log: the stages of a served query, readable while it waits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "dns_builder.hpp"
#include "relay_fixture.hpp"

namespace {

using namespace dns;

constexpr std::uint16_t ID = 0x1d1d;

using integration_log = relay_test;

TEST_F(integration_log, served_query_shows_every_stage_while_the_relay_waits) {
    // 30 bytes; the question ends at 30, so the CNAME's RDATA starts at 42 (pointer 49194).
    const bytes qname = name("www.ads.test");
    const bytes response = message(ID, question(qname))
                               .answer(record(TO_QNAME, CNAME, 300, name("edge.cdn.net")))
                               .answer(record(pointer(42), A, 0x80000000, ipv4(192, 0, 2, 1)))
                               .encode();
    ASSERT_EQ(response.size(), 72U);

    exchange(query(ID, qname), response);

    // No other datagram comes, so the relay has written its lines before it blocks.
    const std::vector<log_line> expected{
        {"INFO", "Bytes received: 30 with 1 questions"},
        {"INFO", "Bytes answered 72 with 2 answers"},
        {"TRACE", "49164, 5, 1, 300, 14"},
        {"TRACE", "49194, 1, 1, -2147483648, 4"},  // a TTL of 2^31 shows as %d does
        {"INFO", "DOMAIN: www.ads.test"},
        {"DEBUG", "Disallowed by entry 'ads.test' of list 'built in'"},
        {"DEBUG", "Substituting with replacement address '127.1.2.3'"},
        {"TRACE", "Writing answer with type of 5"},
        {"TRACE", "Writing answer with type of 1"},
    };
    EXPECT_EQ(log_lines(expected.size()), expected);
}

TEST_F(integration_log, name_bytes_that_could_forge_log_output_are_escaped) {
    // A backslash, a terminal colour sequence, a NUL and a byte above 0x7F.
    const bytes qname = labels({"we\\ird", "\x1b[31m", std::string_view("\0x\xff", 3)});
    const bytes response = message(ID, question(qname)).encode();

    EXPECT_EQ(dump(exchange(query(ID, qname), response)), dump(response));
    EXPECT_EQ(log_lines(3)[2], (log_line{"INFO", "DOMAIN: we\\092ird.\\027[31m.\\000x\\255"}));
}

class integration_journal_log : public relay_test {
  protected:
    child_process::output relay_output() const override {
        return child_process::output::stream_socket;
    }
};

TEST_F(integration_journal_log, each_line_carries_its_priority_and_no_escape_byte) {
    const bytes qname = name("www.ads.test");
    exchange(
        query(ID, qname),
        message(ID, question(qname)).answer(record(TO_QNAME, A, 300, ipv4(192, 0, 2, 1))).encode());
    client->send_to(bytes{0x1d, 0x1d, 0x01}, RELAY_V4);  // too short: refused with a WARN

    log_until([](const std::vector<log_line>& got) {
        return !got.empty() && got.back().level == "WARN";
    });
    const std::string out = relay->out();
    const std::vector<log_line> lines = parse_log(out);  // the line at start included
    const std::map<std::string, std::string> priority{
        {"TRACE", "<7>"}, {"DEBUG", "<7>"}, {"INFO", "<6>"}, {"WARN", "<4>"}};
    std::set<std::string> levels;
    for (std::size_t i = 0, start = 0; i < lines.size(); ++i, start = out.find('\n', start) + 1) {
        const auto wanted = priority.find(lines[i].level);
        EXPECT_EQ(out.substr(start, 3), wanted == priority.end() ? "?" : wanted->second)
            << lines[i];
        levels.insert(lines[i].level);
    }
    EXPECT_EQ(levels, (std::set<std::string>{"DEBUG", "INFO", "TRACE", "WARN"}));
    EXPECT_THAT(lines.back().message, testing::HasSubstr("too short for a DNS header"));
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

}  // namespace
