#include "response_match.hpp"

#include <algorithm>

#include "message_view.hpp"
#include "name_text.hpp"
#include "tavrin_dns/constants.hpp"

namespace {

// Label lengths are below 64, under every letter, so the name's bytes fold
// whole; QTYPE and QCLASS compare as they are.
bool same_question(const message_view& a, const question_ref& qa, const message_view& b,
                   const question_ref& qb) {
    if (qa.end != qb.end) {
        return false;
    }
    const unsigned char* name_a = a.data() + DNS_HEADER_END;
    const unsigned char* name_b = b.data() + DNS_HEADER_END;
    return std::equal(name_a, name_a + qa.name_size(), name_b,
                      [](unsigned char x, unsigned char y) { return fold_case(x) == fold_case(y); }) &&
           qa.qtype == qb.qtype && qa.qclass == qb.qclass;
}

}  // namespace

bool answers_query(const message_view& query, const message_view& response) {
    // ID and flags are read even from a response too short for a header, so
    // that the response checks refuse it rather than the wait running out.
    if (response.size() <= FLAGS_AT || query.size() <= ID_AT + 1 ||
        !std::equal(query.data() + ID_AT, query.data() + ID_AT + 2, response.data() + ID_AT) ||
        (response.data()[FLAGS_AT] & FLAG_QR) == 0) {
        return false;
    }
    const auto& answered = response.first_question();
    if (!answered) {
        return true;
    }
    const auto& asked = query.first_question();
    return asked && same_question(query, *asked, response, *answered);
}
