// A relay built with a block list, once for each way of treating a
// disallowed name: what the client gets, what reaches the upstream, and the
// log, which names the entry that decided and its list. The list
// (test/end_to_end/CMakeLists.txt) holds listed.example in a hosts line,
// filtered.example as ||name^, bare.example bare, localhost, and an
// exception for skipped.example, which no entry blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dns_builder.hpp"
#include "relay_fixture.hpp"
#include "tcp_stream.hpp"

namespace {

using namespace dns;

constexpr std::uint16_t ID = 0x0d0d;
constexpr std::uint32_t BLOCKED_TTL = 42;
const bytes REAL = ipv4(192, 0, 2, 1);
const bytes REPLACEMENT = ipv4(127, 1, 2, 3);
// fd00::1:2:3, the test builds' IPv6 replacement.
const bytes REPLACEMENT_V6 = cat({u32(0xfd000000), u32(0), u32(0x00000001), u32(0x00020003)});

// The end of the lines that name the entry and the list that decided.
std::string by_list(const std::string& entry) {
    return ", by entry '" + entry + "' of list '" TAVRIN_TEST_BLOCK_LIST "'";
}

bytes a_response(const std::string& domain, const bytes& address) {
    return message(ID, question(name(domain))).answer(record(TO_QNAME, A, 300, address)).encode();
}

bool holds(const std::vector<log_line>& lines, const log_line& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A relay of one of the block list builds.
class block_list_relay : public relay_test {
  protected:
    // Sends `q` and returns the reply, which the relay makes itself.
    bytes answered_locally(const bytes& q) {
        client->send_to(q, RELAY_V4);
        return reply();
    }
    // An allowed name, forwarded and relayed: proof that nothing sent before
    // it reached the upstream, which serves one query at a time.
    void expect_upstream_sees_nothing_before_an_allowed_name() {
        const bytes allowed = a_response("www.example.org", REAL);
        EXPECT_EQ(dump(exchange(query(ID, name("www.example.org")), allowed)), dump(allowed));
    }
};

// Label rule, forwarded, A records rewritten.
class block_list_redirect : public block_list_relay {
  protected:
    std::vector<std::string> command() const override { return {TAVRIN_LIST_REDIRECT_RELAY_PATH}; }
};

TEST_F(block_list_redirect, rewrites_the_listed_names_and_their_subdomains_only) {
    struct name_case {
        const char* domain;
        bool rewritten;
    };
    const std::vector<name_case> cases{
        {"listed.example", true},      {"www.Listed.EXAMPLE", true},  {"notlisted.example", false},
        {"listed.example.org", false}, {"filtered.example", true},    {"a.b.bare.example", true},
        {"blocked.example", true},     {"notblocked.example", false}, {"skipped.example", false},
        {"localhost", false},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.domain);
        EXPECT_EQ(dump(exchange(query(ID, name(c.domain)), a_response(c.domain, REAL))),
                  dump(a_response(c.domain, c.rewritten ? REPLACEMENT : REAL)));
    }
}

// BLOCK_ADS with REDIRECT_ADS: the replacement, at once.
class block_list_local : public block_list_relay {
  protected:
    std::vector<std::string> command() const override { return {TAVRIN_LIST_LOCAL_RELAY_PATH}; }
};

TEST_F(block_list_local, answers_a_disallowed_name_itself_and_never_asks_the_upstream) {
    const bytes listed = name("www.listed.example");
    EXPECT_EQ(dump(answered_locally(query(ID, listed, A))),
              dump(message(ID, question(listed, A))
                       .answer(record(TO_QNAME, A, BLOCKED_TTL, REPLACEMENT))
                       .encode()));
    EXPECT_EQ(dump(answered_locally(query(ID, listed, AAAA))),
              dump(message(ID, question(listed, AAAA))
                       .answer(record(TO_QNAME, AAAA, BLOCKED_TTL, REPLACEMENT_V6))
                       .encode()));
    EXPECT_EQ(dump(answered_locally(query(ID, name("ads.test"), MX))),
              dump(message(ID, question(name("ads.test"), MX)).encode()));
    expect_upstream_sees_nothing_before_an_allowed_name();

    const auto lines = log_until([](const std::vector<log_line>& seen) {
        return holds(seen, {"INFO", "DOMAIN: www.example.org"});
    });
    EXPECT_TRUE(holds(lines, {"INFO", "Bytes received: 36 with 1 questions"}));
    EXPECT_TRUE(holds(lines, {"INFO", "DOMAIN: www.listed.example"}));
    const std::string answered = "Disallowed name answered without the upstream: ";
    EXPECT_TRUE(holds(lines, {"INFO", answered + "A 127.1.2.3" + by_list("listed.example")}));
    EXPECT_TRUE(holds(lines, {"INFO", answered + "AAAA fd00::1:2:3" + by_list("listed.example")}));
    EXPECT_TRUE(
        holds(lines, {"INFO", answered + "NODATA, by entry 'ads.test' of list 'built in'"}));
}

TEST_F(block_list_local, answers_over_tcp_as_over_udp) {
    const tcp_stream asker(endpoint("127.0.0.1", 5555));
    const bytes listed = name("bare.example");
    asker.send(framed(query(ID, listed, A)));
    EXPECT_EQ(dump(asker.receive_message()),
              dump(message(ID, question(listed, A))
                       .answer(record(TO_QNAME, A, BLOCKED_TTL, REPLACEMENT))
                       .encode()));
    expect_upstream_sees_nothing_before_an_allowed_name();
}

TEST_F(block_list_local, forwards_a_query_it_cannot_read_whole) {
    // Two questions: not a query it answers itself, so it takes today's path.
    const bytes q_a = question(name("listed.example"));
    const bytes reply = exchange(cat({header(ID, QUERY_RD, 2, 0), q_a, q_a}),
                                 message(ID, cat({q_a, q_a})).encode());
    ASSERT_GE(reply.size(), 2u);
    EXPECT_EQ(dump(bytes(reply.begin(), reply.begin() + 2)), dump(u16(ID)));
}

// BLOCK_ADS without REDIRECT_ADS: NXDOMAIN, at once.
class block_list_nxdomain : public block_list_relay {
  protected:
    std::vector<std::string> command() const override { return {TAVRIN_LIST_NXDOMAIN_RELAY_PATH}; }
};

TEST_F(block_list_nxdomain, answers_nxdomain_and_never_asks_the_upstream) {
    for (const std::uint16_t type : {A, AAAA, TXT}) {
        SCOPED_TRACE(type);
        const bytes filtered = name("Filtered.Example");
        EXPECT_EQ(dump(answered_locally(query(ID, filtered, type))),
                  dump(message(ID, question(filtered, type), ANSWER_NXDOMAIN).encode()));
    }
    expect_upstream_sees_nothing_before_an_allowed_name();
    const auto lines = log_until([](const std::vector<log_line>& seen) {
        return holds(seen, {"INFO", "DOMAIN: www.example.org"});
    });
    // The entry as its list holds it, whatever the letter case asked.
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(),
                   log_line{"INFO", "Disallowed name answered without the upstream: NXDOMAIN" +
                                        by_list("filtered.example")}),
        3);
}

// Neither: forwarded and relayed unchanged, the would-be rewrites logged.
class block_list_dry_run : public block_list_relay {
  protected:
    std::vector<std::string> command() const override { return {TAVRIN_LIST_DRY_RUN_RELAY_PATH}; }
};

TEST_F(block_list_dry_run, relays_the_reply_unchanged_and_logs_what_it_would_rewrite) {
    const bytes response = message(ID, question(name("notbare.example")))
                               .answer(record(TO_QNAME, A, 300, REAL))
                               .answer(record(TO_QNAME, AAAA, 300, bytes(16, 0x20)))
                               .encode();
    EXPECT_EQ(dump(exchange(query(ID, name("notbare.example")), response)), dump(response));
    const std::string would = "Dry run, relayed unchanged: would substitute with replacement ";
    const auto lines = log_until([&](const std::vector<log_line>& seen) {
        return holds(seen, {"INFO", would + "address 'fd00::1:2:3'" + by_list("bare.example")});
    });
    EXPECT_TRUE(holds(lines, {"INFO", would + "address '127.1.2.3'" + by_list("bare.example")}));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const log_line& l) { return l.level == "DEBUG"; }),
              0)
        << "nothing substituted";
}

}  // namespace
