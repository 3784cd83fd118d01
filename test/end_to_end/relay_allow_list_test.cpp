// Relays built with a filter list of exceptions and important entries and
// with an allow list, under each matching rule: which names get the
// replacement address. The lists are in test/CMakeLists.txt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns_builder.hpp"
#include "relay_fixture.hpp"

namespace {

using namespace dns;

constexpr std::uint16_t ID = 0x0a11;
const bytes REAL = ipv4(192, 0, 2, 1);
const bytes REPLACEMENT = ipv4(127, 1, 2, 3);

struct name_case {
    const char* domain;
    bool substring;  // rewritten under the substring rule
    bool label;      // under the label rule
};

const std::vector<name_case> CASES{
    {"ads.example", true, true},
    // An exception of the filter list, and its subdomains.
    {"ok.ads.example", false, false},
    {"www.ok.ads.example", false, false},
    // Under the substring rule a name that holds an exception is not blocked.
    {"notok.ads.example", false, true},
    {"notads.example", true, false},
    // $important beats an exception; an allow list beats both.
    {"tracker.example", true, true},
    {"www.tracker.example", true, true},
    {"safe.tracker.example", false, false},
    {"cdn.example", false, false},
    {"img.cdn.example", false, false},
    // The built-in entries are excepted too.
    {"www.blocked.example", true, true},
    {"mail.blocked.example", false, false},
    {"www.example.org", false, false},
};

class allow_list_relay : public relay_test {
  protected:
    // Asks for each name and checks which replies carry the replacement.
    void expect_rewritten(bool label) {
        for (const name_case& c : CASES) {
            SCOPED_TRACE(c.domain);
            const auto response = [&](const bytes& address) {
                return message(ID, question(name(c.domain)))
                    .answer(record(TO_QNAME, A, 300, address))
                    .encode();
            };
            const bool rewritten = label ? c.label : c.substring;
            EXPECT_EQ(dump(exchange(query(ID, name(c.domain)), response(REAL))),
                      dump(response(rewritten ? REPLACEMENT : REAL)));
        }
    }
};

class allow_list_substring : public allow_list_relay {
  protected:
    std::vector<std::string> command() const override {
        return {TAVRIN_ALLOW_SUBSTRING_RELAY_PATH};
    }
};

TEST_F(allow_list_substring, lets_names_holding_an_exception_through) {
    expect_rewritten(false);
}

class allow_list_label : public allow_list_relay {
  protected:
    std::vector<std::string> command() const override { return {TAVRIN_ALLOW_LABEL_RELAY_PATH}; }
};

TEST_F(allow_list_label, lets_exceptions_and_their_subdomains_through) {
    expect_rewritten(true);
}

}  // namespace
