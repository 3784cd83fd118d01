// What the relay cannot read safely, or does not get in time, is answered
// with SERVFAIL, and the relay goes on serving.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dns_builder.hpp"
#include "relay_fixture.hpp"

namespace {

using namespace dns;
using std::chrono::milliseconds;

constexpr std::uint16_t ID = 0x5e5e;
// RFC 1035 4.1.1: QR, RD copied from the query, RCODE 2.
constexpr std::uint16_t SERVFAIL_RD = 0x8102;
// The relay gives up on the upstream after 2 s; this only bounds the test.
constexpr milliseconds TIMEOUT_WAIT{10000};

// 17 bytes from offset 12: the question ends at 33, its zero byte at 28.
const bytes WWW = name("www.example.com");
const bytes WWW_QUERY = query(ID, WWW);
const bytes WWW_SERVFAIL = cat({header(ID, SERVFAIL_RD, 1, 0), question(WWW)});
// Answers at 33 and 49; the second's RDLENGTH at 59, its RDATA at 61.
const bytes TWO_A = message(ID, question(WWW))
                        .answer(record(TO_QNAME, A, 300, ipv4(192, 0, 2, 1)))
                        .answer(record(TO_QNAME, A, 300, ipv4(192, 0, 2, 2)))
                        .encode();

const bytes BLOCKED = name("ads.test");
const bytes BLOCKED_QUERY = query(ID, BLOCKED);

// Whether the log ends with the count of the dropped messages held back.
bool ends_with_held_count(const std::vector<log_line>& lines) {
    return !lines.empty() && lines.back().message.rfind("Ignored ", 0) == 0;
}

bool has_warning(const std::vector<log_line>& lines) {
    return std::any_of(lines.begin(), lines.end(),
                       [](const log_line& line) { return line.level == "WARN"; });
}

struct malformed_case {
    const char* name;
    bytes query;
    // Sent first, so that the relay's buffers hold it: a relay that read past
    // the malformed response's length would find it there.
    bytes intact;
    bytes intact_reply;
    bytes malformed;
};

void PrintTo(const malformed_case& c, std::ostream* out) {
    *out << c.name;
}

malformed_case cut(const char* name, std::size_t size) {
    return {name, WWW_QUERY, TWO_A, TWO_A, truncated(TWO_A, size)};
}

malformed_case changed(const char* name, std::size_t offset, const bytes& replacement) {
    return {name, WWW_QUERY, TWO_A, TWO_A, patched(TWO_A, offset, replacement)};
}

malformed_case with_owner(const char* name, const bytes& owner) {
    return {name, WWW_QUERY, TWO_A, TWO_A,
            message(ID, question(WWW)).answer(record(owner, A, 300, ipv4(192, 0, 2, 1))).encode()};
}

malformed_case with_question(const char* name, const bytes& qname) {
    return {
        name, WWW_QUERY, TWO_A, TWO_A,
        message(ID, question(qname)).answer(record(TO_QNAME, A, 300, ipv4(192, 0, 2, 1))).encode()};
}

// An A record of `rdata` for a disallowed name, after an intact one.
malformed_case blocked_a(const char* name, const bytes& rdata) {
    const auto with = [](const bytes& data) {
        return message(ID, question(BLOCKED)).answer(record(TO_QNAME, A, 300, data)).encode();
    };
    return {name, BLOCKED_QUERY, with(ipv4(192, 0, 2, 1)), with(ipv4(127, 1, 2, 3)), with(rdata)};
}

std::vector<malformed_case> malformed_cases() {
    const std::string label_64(64, 'a');
    return {
        cut("only_the_id", 2),
        cut("header_cut_short", 11),
        cut("header_only", 12),
        cut("name_cut_inside_a_label", 17),
        cut("name_without_its_zero_byte", 28),
        cut("qtype_cut", 30),
        cut("qclass_missing", 31),
        cut("qclass_cut", 32),
        changed("no_question_counted", 4, u16(0)),
        changed("two_questions_counted", 4, u16(2)),
        // RFC 1035 4.1.4: 64 and above are pointers or reserved label types.
        with_question("label_of_64_bytes", labels({label_64, "example"})),
        // A pointer to itself: a decoder that followed it would never stop.
        with_question("question_name_pointing_at_itself", pointer(QNAME_AT)),
        with_owner("owner_with_top_bits_10", bytes{0x80, 0x0C}),
        with_owner("owner_with_top_bits_01", bytes{0x40, 0x0C}),
        cut("second_answer_missing", 49),
        cut("answer_fields_cut", 49 + 11),
        cut("rdata_cut", 64),
        changed("rdata_one_byte_past_the_end", 59, u16(5)),
        changed("rdlength_of_65535", 59, u16(0xFFFF)),
        // Counts that promise records the message lacks, TC clear.
        changed("authority_counted_missing", 8, u16(1)),
        changed("additional_counted_missing", 10, u16(3)),
        blocked_a("a_of_three_bytes_for_a_disallowed_name", {192, 0, 2}),
        blocked_a("a_of_five_bytes_for_a_disallowed_name", {192, 0, 2, 1, 9}),
    };
}

class integration_malformed : public relay_test,
                              public testing::WithParamInterface<malformed_case> {};

TEST_P(integration_malformed, response_gets_servfail_and_the_relay_serves_on) {
    const malformed_case& c = GetParam();
    ASSERT_EQ(dump(exchange(c.query, c.intact)), dump(c.intact_reply));

    // Every query here is a header and one question.
    const bytes expected =
        cat({header(ID, SERVFAIL_RD, 1, 0), bytes(c.query.begin() + QNAME_AT, c.query.end())});
    EXPECT_EQ(dump(exchange(c.query, c.malformed)), dump(expected));
    EXPECT_TRUE(has_warning(log_until(has_warning)));

    const bytes next = query(ID + 1, name("next.example.org"));
    const bytes next_response = message(ID + 1, question(name("next.example.org")))
                                    .answer(record(TO_QNAME, A, 60, ipv4(192, 0, 2, 99)))
                                    .encode();
    EXPECT_EQ(dump(exchange(next, next_response)), dump(next_response));
}

INSTANTIATE_TEST_SUITE_P(responses, integration_malformed, testing::ValuesIn(malformed_cases()),
                         [](const auto& row) { return std::string(row.param.name); });

struct servfail_case {
    const char* name;
    bytes query;
    bytes servfail;
};

void PrintTo(const servfail_case& c, std::ostream* out) {
    *out << c.name;
}

std::vector<servfail_case> servfail_cases() {
    const bytes header_only = header(ID, SERVFAIL_RD, 0, 0);
    return {
        {"recursive_query", WWW_QUERY, WWW_SERVFAIL},
        // OPCODE and RD are copied; AA, TC, RA, Z, AD, CD and RCODE are not.
        // Every flag but QR: a datagram with QR set is not a query.
        {"every_query_flag_set", cat({header(ID, 0x7FFF, 1, 0), question(WWW)}),
         cat({header(ID, 0xF902, 1, 0), question(WWW)})},
        {"status_opcode", cat({header(ID, 0x1000, 1, 0), question(WWW)}),
         cat({header(ID, 0x9002, 1, 0), question(WWW)})},
        {"query_with_edns", message(ID, question(WWW), QUERY_RD).additional(opt(1232)).encode(),
         WWW_SERVFAIL},
        {"two_questions",
         cat({header(ID, QUERY_RD, 2, 0), question(WWW), question(name("mx.example"))}),
         WWW_SERVFAIL},
        {"header_only", header(ID, QUERY_RD, 1, 0), header_only},
        {"question_cut", truncated(WWW_QUERY, 20), header_only},
        {"qclass_cut", truncated(WWW_QUERY, 32), header_only},
    };
}

class integration_servfail : public relay_test,
                             public testing::WithParamInterface<servfail_case> {};

TEST_P(integration_servfail, carries_the_query_id_opcode_rd_and_first_question) {
    const servfail_case& c = GetParam();
    // Shorter than a header, yet holding the query's ID.
    EXPECT_EQ(dump(exchange(c.query, truncated(c.query, 11))), dump(c.servfail));
}

INSTANTIATE_TEST_SUITE_P(queries, integration_servfail, testing::ValuesIn(servfail_cases()),
                         [](const auto& row) { return std::string(row.param.name); });

using integration_faults = relay_test;

// What is not the answer to the query is ignored while the relay waits for it.
TEST_F(integration_faults, echo_and_answer_to_another_question_are_ignored) {
    const bytes other = name("other.blocked.example");
    const bytes q = query(ID, other);
    const bytes real =
        message(ID, question(other)).answer(record(TO_QNAME, A, 300, ipv4(192, 0, 2, 66))).encode();
    client->send_to(q, RELAY_V4);
    const datagram forwarded = upstream->next_query();
    // The query itself, as an upstream that echoes datagrams sends it back:
    // relayed as a query, it came round 28,258 times in 3 s.
    upstream->answer(forwarded, forwarded.data);
    // An allowed name's real address for the disallowed one asked.
    upstream->answer(forwarded, message(ID, question(name("allowed.example")))
                                    .answer(record(TO_QNAME, A, 300, ipv4(192, 0, 2, 77)))
                                    .encode());
    upstream->answer(forwarded, real);
    EXPECT_EQ(dump(reply()), dump(patched(real, real.size() - 4, ipv4(127, 1, 2, 3))));
    EXPECT_EQ(dump(exchange(WWW_QUERY, TWO_A)), dump(TWO_A)) << "nothing of it is left waiting";
}

TEST_F(integration_faults, response_cut_on_purpose_gets_header_and_question_with_tc) {
    // TC set, and an authority record counted that the upstream left out.
    constexpr std::uint16_t TC_SET = 0x8380;
    const bytes cut_short = cat({header(ID, TC_SET, 1, 2, 1, 0), question(WWW),
                                 record(TO_QNAME, A, 300, ipv4(192, 0, 2, 1))});
    EXPECT_EQ(dump(exchange(WWW_QUERY, cut_short)),
              dump(cat({header(ID, TC_SET, 1, 0), question(WWW)})))
        << "the client asks again over TCP";
}

TEST_F(integration_faults, upstream_that_never_answers_gets_servfail_and_the_relay_serves_on) {
    client->send_to(WWW_QUERY, RELAY_V4);
    const datagram unanswered = upstream->next_query();

    EXPECT_EQ(dump(client->receive(TIMEOUT_WAIT).data), dump(WWW_SERVFAIL));
    EXPECT_TRUE(has_warning(log_until(has_warning)));

    // Too late: its exchange is over, so the next query must not take it.
    upstream->answer(unanswered, TWO_A);
    const bytes next = query(ID + 1, WWW);
    const bytes next_response = patched(TWO_A, 0, u16(ID + 1));
    EXPECT_EQ(dump(exchange(next, next_response)), dump(next_response));
}

TEST_F(integration_faults, upstream_send_that_fails_gets_servfail_and_the_relay_serves_on) {
    // IPv6 carries a UDP payload of 65,520 bytes, IPv4 at most 65,507: the
    // relay receives this query but cannot forward it, and sendto fails.
    bytes oversized = WWW_QUERY;
    oversized.resize(65520, 0);
    const udp_socket v6_client(endpoint("::1", 0));
    v6_client.send_to(oversized, RELAY_V6);

    EXPECT_EQ(dump(v6_client.receive().data), dump(WWW_SERVFAIL));
    EXPECT_TRUE(has_warning(log_until(has_warning)));
    EXPECT_EQ(dump(exchange(WWW_QUERY, TWO_A)), dump(TWO_A));
}

// Messages dropped without an exchange log one line a second, with a count
// of the rest, so that a flood cannot fill the disk.
TEST_F(integration_faults, datagram_shorter_than_a_header_gets_no_reply_and_goes_nowhere) {
    const std::vector<bytes> short_datagrams{{}, {0x5e}, truncated(WWW_QUERY, 11)};
    for (const bytes& datagram : short_datagrams) {
        client->send_to(datagram, RELAY_V4);
    }

    // The first datagram upstream and the first reply both belong to the real query.
    EXPECT_EQ(dump(exchange(WWW_QUERY, TWO_A)), dump(TWO_A));
    const auto lines = log_lines(2);
    EXPECT_EQ(lines[0], (log_line{"WARN", "Ignoring 0 bytes from " + client_name() +
                                              ": too short for a DNS header"}));
    EXPECT_EQ(lines[1], (log_line{"INFO", "Bytes received: 33 with 1 questions"}));
    const auto held = log_until(ends_with_held_count);
    EXPECT_EQ(held.back(), (log_line{"WARN", "Ignored 2 more messages in the last second"}));
}

TEST_F(integration_faults, datagram_with_qr_set_gets_no_reply_and_goes_nowhere) {
    // Responses, among them the relay's own SERVFAIL as a client that echoes
    // every datagram, or a second relay, would send it back.
    const std::vector<bytes> responses{TWO_A, WWW_SERVFAIL, header(ID, 0x8000, 0, 0),
                                       cat({header(ID, 0xFFFF, 1, 0), question(WWW)})};
    for (const bytes& datagram : responses) {
        client->send_to(datagram, RELAY_V4);
    }

    // The first datagram upstream and the first reply both belong to the real query.
    EXPECT_EQ(dump(exchange(WWW_QUERY, TWO_A)), dump(TWO_A));
    const auto lines = log_lines(2);
    EXPECT_EQ(lines[0],
              (log_line{"WARN", "Ignoring " + std::to_string(TWO_A.size()) + " bytes from " +
                                    client_name() + ": QR is set, so it is a response"}));
    EXPECT_EQ(lines[1], (log_line{"INFO", "Bytes received: 33 with 1 questions"}));
}

TEST_F(integration_faults, flood_of_dropped_datagrams_keeps_the_log_small) {
    constexpr int FLOOD = 20000;
    for (int i = 0; i < FLOOD; ++i) {
        client->send_or_lose(truncated(WWW_QUERY, 11), RELAY_V4);
    }
    // The flood's first line, then its count once the second is over; what
    // the system lost of it on the way is not counted.
    const auto lines = log_until(ends_with_held_count);
    EXPECT_LE(lines.size(), 4U) << "a flood of " << FLOOD << " datagrams";
    EXPECT_LT(relay->out().size(), 2048U);
    EXPECT_EQ(dump(exchange(WWW_QUERY, TWO_A)), dump(TWO_A)) << "and the relay serves on";
}

}  // namespace
