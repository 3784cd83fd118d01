// A relay built with CNAME inspection against an upstream that sends alias
// chains a reader could loop in or leave the message by: SERVFAIL, with the
// fault named; a chain that is whole and allowed passes byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dns_builder.hpp"
#include "relay_fixture.hpp"

namespace {

using namespace dns;

constexpr std::uint16_t ID = 0x0c0c;

class cname_relay : public relay_test {
  protected:
    std::vector<std::string> command() const override {
        return {TAVRIN_CNAMES_REDIRECT_RELAY_PATH};
    }
};

TEST_F(cname_relay, answers_servfail_to_a_chain_it_cannot_read_safely) {
    // www.example.org: its question ends at 33, the first RDATA starts at 45.
    const bytes www = name("www.example.org");
    const bytes query = dns::query(ID, www);
    const auto answer = [&](std::initializer_list<bytes> records) {
        message m(ID, question(www));
        for (const bytes& r : records) {
            m.answer(r);
        }
        return m.encode();
    };
    // QR and RD, RCODE 2.
    const bytes servfail = message(ID, question(www), 0x8102).encode();
    struct chain_case {
        const char* name;
        bytes response;
        bytes reply;
        // The WARN line's fault; empty when the response is relayed.
        std::string fault;
    };
    const bytes allowed = answer({record(TO_QNAME, CNAME, 60, name("edge.cdn.example")),
                                  record(pointer(45), A, 60, ipv4(192, 0, 2, 1))});
    const std::vector<chain_case> cases{
        {"www CNAME edge, edge CNAME www",
         answer({record(TO_QNAME, CNAME, 60, name("edge.cdn.example")),
                 record(pointer(45), CNAME, 60, TO_QNAME)}),
         servfail, "the CNAME chain loops"},
        // 33 + 12 + 2: the response's length.
        {"a target that points past the end", answer({record(TO_QNAME, CNAME, 60, pointer(47))}),
         servfail, "a CNAME or DNAME name points past the end"},
        {"an allowed chain", allowed, allowed, ""},
    };
    for (const chain_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dump(exchange(query, c.response)), dump(c.reply));
    }
    const std::string warn = "SERVFAIL to " + client_name() +
                             ": malformed response from the "
                             "upstream: ";
    const auto lines = log_until([&](const std::vector<log_line>& seen) {
        return std::count_if(seen.begin(), seen.end(), [](const log_line& l) {
                   return l.message.rfind("DOMAIN: ", 0) == 0;
               }) == 3;
    });
    for (const chain_case& c : cases) {
        if (!c.fault.empty()) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), log_line{"WARN", warn + c.fault}),
                      lines.end())
                << c.fault;
        }
    }
}

}  // namespace
