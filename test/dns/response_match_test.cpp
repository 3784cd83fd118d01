// RFC 5452 9.1: only a response with the query's ID, QR set and the query's
// question is taken as its answer.
#include "response_match.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "dns_builder.hpp"
#include "message_view.hpp"

namespace {

using namespace dns;

constexpr std::uint16_t ID = 0x4242;
const bytes QUERY = query(ID, name("www.example.com"));

bool answers(const bytes& response) {
    return answers_query(message_view(QUERY), message_view(response));
}

TEST(response_match, takes_only_the_answer_to_the_query) {
    struct match_case {
        const char* name;
        bytes response;
        bool taken;
    };
    const bytes www = name("www.example.com");
    const bytes a_record = record(TO_QNAME, A, 60, ipv4(192, 0, 2, 1));
    const std::vector<match_case> cases = {
        {"the answer", message(ID, question(www)).answer(a_record).encode(), true},
        {"name in other letter case", message(ID, question(name("WWW.Example.COM"))).encode(),
         true},
        {"another ID", message(ID + 1, question(www)).encode(), false},
        // An echo of the query, or a forged one: a query, not its answer.
        {"QR clear", QUERY, false},
        {"another name", message(ID, question(name("other.example.com"))).encode(), false},
        {"a longer name", message(ID, question(name("www.example.com.evil"))).encode(), false},
        {"another type", message(ID, question(www, AAAA)).encode(), false},
        {"another class", message(ID, question(www, A, CH)).encode(), false},
        // 'A' and 'a' differ only in case; as QTYPE bytes they are two types.
        {"QTYPE bytes differing by 0x20", message(ID, question(www, 0x4141)).encode(), false},
        {"only the ID", truncated(message(ID, question(www)).encode(), 2), false},
        // Left to the response checks, which refuse them with SERVFAIL.
        {"question cut", truncated(message(ID, question(www)).encode(), 20), true},
        {"no question", header(ID, ANSWER_OK, 0, 0), true},
        {"header cut short", truncated(message(ID, question(www)).encode(), 5), true},
    };
    for (const match_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answers(c.response), c.taken);
    }
}

TEST(response_match, query_without_a_question_matches_no_stated_question) {
    const bytes no_question = header(ID, QUERY_RD, 0, 0);
    const bytes response = message(ID, question(name("www.example.com"))).encode();
    EXPECT_FALSE(answers_query(message_view(no_question), message_view(response)));
}

}  // namespace
