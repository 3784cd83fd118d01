// The answers a disallowed name gets without the upstream, byte for byte, and
// the queries that take the upstream's path instead.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dns_builder.hpp"
#include "image_writer.hpp"
#include "local_answer.hpp"
#include "message_view.hpp"
#include "send_buffer.hpp"
#include "wire.hpp"

namespace {

using namespace dns;
using testing::HasSubstr;

// Queries and expected replies share this ID, so the byte comparison also covers the reply
// carrying back the ID of its query.
constexpr std::uint16_t ID = 0x5a5a;
constexpr std::uint32_t TTL = 77;
// The sum of the DNS header flags 0x8000 (response), 0x0100 (RD), 0x0080 (RA) and 0x0010 (CD): the
// reply expected when the query sets RD and CD, as QUERY_RD_CD does.
constexpr std::uint16_t ANSWER_CD = 0x8190;
constexpr std::uint16_t QUERY_RD_CD = 0x0110;

const std::vector<unsigned char> IMAGE = build_image({"ads.example"}, match_image::rule::substring);
// Built from IMAGE, so it has to stand below it: objects at namespace scope in one file are
// initialised from top to bottom.
const name_matcher ADS_MATCHER(IMAGE);
const replacement V4_ONLY{IPAddress("127.1.2.3"), std::nullopt};
const replacement WITH_V6{IPAddress("127.1.2.3"), IPv6Address("fd00::53")};
// One label of 60 bytes with its dot, 61 bytes on the wire, where a length byte takes the place of
// the dot. Four of them make 244, ads.example adds 4 + 8 and the closing zero byte 1, which gives
// 257. With three of them and a label of 58 the sum is 183 + 59 + 12 + 1 = 255, the longest name
// DNS allows.
const std::string LONG = std::string(60, 'x') + '.';
// The sixteen bytes of fd00::53, the address in WITH_V6, as the data of the expected AAAA record.
const bytes V6 = cat({u32(0xfd000000), u32(0), u32(0), u32(0x53)});

struct local_case {
    const char* name;
    bool redirect;
    // A reference, so copies of a row still point at the object it was given. That object has to
    // outlive the tests, as V4_ONLY and WITH_V6 do.
    const replacement& with;
    bytes query;
    // Nothing when the query takes the upstream's path.
    std::optional<bytes> reply;
};

void PrintTo(const local_case& c, std::ostream* out) {
    *out << c.name;
}

// qdcount goes into the header as given and is not checked against rest, so a row that changes one
// has to change the other.
bytes header_query(std::uint16_t flags, std::uint16_t qdcount, const bytes& rest) {
    return cat({header(ID, flags, qdcount, 0), rest});
}

std::vector<local_case> local_cases() {
    const bytes ads = name("www.ads.example");
    const bytes q_a = dns::question(ads, A);
    // The start of most expected replies: the query's ID and its question. Encoded without an
    // added record, this is the NODATA reply under ANSWER_OK.
    const auto answered = [&](const bytes& q, std::uint16_t flags = ANSWER_OK) {
        return message(ID, q, flags);
    };
    // 0x0900 holds opcode 1, the inverse query, along with RD, and 0x8100 has the response bit
    // set. The compressed question is www and a pointer to offset 12, which is where that same
    // name begins behind the 12-byte header, so following the pointer would go round in a circle.
    return {
        {"a_gets_the_replacement", true, V4_ONLY, query(ID, ads, A),
         answered(q_a).answer(record(TO_QNAME, A, TTL, ipv4(127, 1, 2, 3))).encode()},
        {"aaaa_gets_the_ipv6_replacement", true, WITH_V6, query(ID, ads, AAAA),
         answered(dns::question(ads, AAAA)).answer(record(TO_QNAME, AAAA, TTL, V6)).encode()},
        {"aaaa_without_an_ipv6_replacement_gets_nodata", true, V4_ONLY, query(ID, ads, AAAA),
         answered(dns::question(ads, AAAA)).encode()},
        {"other_types_get_nodata", true, WITH_V6, query(ID, ads, MX),
         answered(dns::question(ads, MX)).encode()},
        {"another_class_gets_nodata", true, V4_ONLY,
         header_query(QUERY_RD, 1, dns::question(ads, A, CH)),
         answered(dns::question(ads, A, CH)).encode()},
        {"nxdomain_without_redirect", false, WITH_V6, query(ID, ads, A),
         answered(q_a, ANSWER_NXDOMAIN).encode()},
        {"cd_kept_rd_kept", true, V4_ONLY, header_query(QUERY_RD_CD, 1, q_a),
         answered(q_a, ANSWER_CD).answer(record(TO_QNAME, A, TTL, ipv4(127, 1, 2, 3))).encode()},
        {"no_rd", true, V4_ONLY, header_query(0x0000, 1, q_a),
         answered(q_a, 0x8080).answer(record(TO_QNAME, A, TTL, ipv4(127, 1, 2, 3))).encode()},
        // The question as it came; the EDNS record behind it is not answered.
        {"letter_case_and_edns", true, V4_ONLY,
         cat({header(ID, QUERY_RD, 1, 0, 0, 1), dns::question(name("ADS.Example"), A), opt(1232)}),
         answered(dns::question(name("ADS.Example"), A))
             .answer(record(TO_QNAME, A, TTL, ipv4(127, 1, 2, 3)))
             .encode()},
        {"allowed_name", true, V4_ONLY, query(ID, name("www.example.org"), A), std::nullopt},
        {"inverse_query", true, V4_ONLY, header_query(0x0900, 1, q_a), std::nullopt},
        {"a_response", true, V4_ONLY, header_query(0x8100, 1, q_a), std::nullopt},
        {"two_questions", true, V4_ONLY, header_query(QUERY_RD, 2, cat({q_a, q_a})), std::nullopt},
        {"no_question", true, V4_ONLY, header_query(QUERY_RD, 0, {}), std::nullopt},
        {"question_cut_short", true, V4_ONLY, truncated(query(ID, ads, A), 20), std::nullopt},
        {"compressed_question", true, V4_ONLY,
         header_query(QUERY_RD, 1, cat({compressed({"www"}, 12), u16(A), u16(IN)})), std::nullopt},
        // Four labels of 60 bytes and ads.example: 257 bytes.
        {"name_over_255_bytes", true, V4_ONLY,
         query(ID, name(LONG + LONG + LONG + LONG + "ads.example"), A), std::nullopt},
        {"name_of_255_bytes", true, V4_ONLY,
         query(ID, name(LONG + LONG + LONG + std::string(58, 'y') + ".ads.example"), A),
         message(ID,
                 dns::question(name(LONG + LONG + LONG + std::string(58, 'y') + ".ads.example"), A))
             .answer(record(TO_QNAME, A, TTL, ipv4(127, 1, 2, 3)))
             .encode()},
    };
}

class local_answer_rows : public testing::TestWithParam<local_case> {};

TEST_P(local_answer_rows, answer_a_disallowed_name_or_leave_the_query_alone) {
    const local_case& c = GetParam();
    const local_policy policy{c.redirect, TTL, c.with, ADS_MATCHER};
    send_buffer send;
    // Earlier content of the buffer. The expected reply does not hold these three bytes, and a
    // query left alone has to leave the size at 3.
    send.write(bytes{1, 2, 3}.data(), 3);
    bool answered = false;
    const std::string log = wire::stdout_of(
        [&] { answered = answer_locally(message_view(c.query), send, policy); });
    // Stops the row here on a mismatch, since the checks below are chosen by the expected outcome
    // and would only add noise.
    ASSERT_EQ(answered, c.reply.has_value());
    if (c.reply) {
        EXPECT_EQ(dump(wire::written(send)), dump(*c.reply));
        EXPECT_THAT(log, HasSubstr("Disallowed name answered without the upstream: "));
    } else {
        EXPECT_EQ(send.size(), 3u) << "nothing written";
        EXPECT_EQ(log, "");
    }
}

// GoogleTest takes only letters, digits and underscores in a test name and wants each one unique,
// so the name of a row has to keep to that.
INSTANTIATE_TEST_SUITE_P(queries, local_answer_rows, testing::ValuesIn(local_cases()),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(local_answer_log, names_the_domain_what_it_got_and_the_entry_that_decided) {
    // Mixed case on purpose: the log has to show the domain as the query spelled it, but the entry
    // in lower case.
    const bytes q = query(ID, name("Ads.Example"), A);
    send_buffer send;
    for (const bool redirect : {true, false}) {
        const local_policy policy{redirect, TTL, V4_ONLY, ADS_MATCHER};
        const std::string log =
            wire::stdout_of([&] { answer_locally(message_view(q), send, policy); });
        EXPECT_THAT(log, HasSubstr("DOMAIN: Ads.Example"));
        // The entry as its list holds it, in lower case.
        EXPECT_THAT(
            log, HasSubstr(std::string(redirect ? "upstream: A 127.1.2.3" : "upstream: NXDOMAIN") +
                           ", by entry 'ads.example' of list 'built in'"));
    }
}

}  // namespace
