// The one reading of a message's header and first question, and the rule
// each use of it names.
#include "message_view.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "dns_builder.hpp"

namespace {

using namespace dns;

constexpr std::uint16_t ID = 0x1234;
// Type and class differ from the usual A and IN and from each other, so a fixed or swapped value
// would be noticed.
const bytes WWW = dns::question(name("www.example.com"), AAAA, CH);

TEST(message_view, reads_the_header_and_the_first_question) {
    // The counts differ so that mixing up the two fields shows. No answer follows, although the
    // header counts three: ancount() reports the header's number without looking for records.
    const bytes message = cat({header(ID, QUERY_RD, 2, 3), WWW, WWW});
    const message_view view(message);
    EXPECT_TRUE(view.has_header());
    EXPECT_EQ(view.qdcount(), 2);
    EXPECT_EQ(view.ancount(), 3);
    EXPECT_FALSE(view.is_response());
    ASSERT_TRUE(view.first_question().has_value());
    // The end is an offset into the message, behind type and class: 12 + 21 = 33. The name size
    // leaves out those fixed fields but includes the closing zero byte, 17 here.
    EXPECT_EQ(view.first_question()->end, DNS_HEADER_END + WWW.size());
    EXPECT_EQ(view.first_question()->name_size(), WWW.size() - QUESTION_FIXED);
    EXPECT_EQ(view.first_question()->qtype, AAAA);
    EXPECT_EQ(view.first_question()->qclass, CH);
}

TEST(message_view, names_one_rule_for_each_use_of_the_question_count) {
    struct count_case {
        const char* name;
        bytes message;
        bool first;     // a question to carry back or to match
        bool readable;  // taken off a stream as a DNS message
        bool single;    // answered locally, decoded as a response
    };
    // The three rules part where the count is not one: two questions are readable but not single,
    // and none is readable with nothing to carry back. The cut at 20 falls inside the name. A
    // message shorter than a header counts as readable because its question count reads as 0, so
    // readable does not imply has_header().
    const std::vector<count_case> cases = {
        {"one question", cat({header(ID, QUERY_RD, 1, 0), WWW}), true, true, true},
        {"two questions", cat({header(ID, QUERY_RD, 2, 0), WWW, WWW}), true, true, false},
        {"no question", header(ID, QUERY_RD, 0, 0), false, true, false},
        {"question cut", truncated(cat({header(ID, QUERY_RD, 1, 0), WWW}), 20), false, false, false},
        {"a pointer for a name", cat({header(ID, QUERY_RD, 1, 0), u16(0xC00C), u16(A), u16(IN)}),
         false, false, false},
        {"shorter than a header", {0x12, 0x34, 0x81}, false, true, false},
    };
    for (const count_case& c : cases) {
        SCOPED_TRACE(c.name);
        const message_view view(c.message);
        EXPECT_EQ(view.first_question().has_value(), c.first);
        EXPECT_EQ(view.questions_readable(), c.readable);
        EXPECT_EQ(view.single_question(), c.single);
    }
}

TEST(message_view, reads_nothing_of_a_message_shorter_than_a_header) {
    // The flags and the question count are there in these six bytes, yet both must read as 0:
    // header fields count only when the whole header is present. size() still gives the real
    // length.
    const bytes short_message = {0x12, 0x34, 0x81, 0x80, 0x00, 0x01};
    const message_view view(short_message);
    EXPECT_FALSE(view.has_header());
    EXPECT_EQ(view.flags(), 0);
    EXPECT_EQ(view.qdcount(), 0);
    EXPECT_EQ(view.size(), short_message.size());
}

}  // namespace
