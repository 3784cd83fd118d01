// A relay built from a real public hosts list serves one of its names with
// the replacement address. Registered only when the list is there when the
// project is configured (TAVRIN_REAL_BLOCK_LIST).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "dns_builder.hpp"
#include "relay_fixture.hpp"

namespace {

using namespace dns;

constexpr std::uint16_t ID = 0x0e0e;

// The name of the list's last hosts line.
std::string last_listed_name() {
    std::ifstream list(TAVRIN_REAL_BLOCK_LIST);
    std::string line;
    std::string last;
    while (std::getline(list, line)) {
        if (line.starts_with("0.0.0.0 ")) {
            last = line.substr(8, line.find_first_of(" \t\r#", 8) - 8);
        }
    }
    return last;
}

class real_block_list : public relay_test {
  protected:
    std::vector<std::string> command() const override { return {TAVRIN_REAL_LIST_RELAY_PATH}; }
};

TEST_F(real_block_list, rewrites_a_listed_name_and_leaves_another_alone) {
    const std::string listed = last_listed_name();
    ASSERT_FALSE(listed.empty()) << "no hosts line in " << TAVRIN_REAL_BLOCK_LIST;
    const auto response = [](const std::string& domain, const bytes& address) {
        return message(ID, question(name(domain)))
            .answer(record(TO_QNAME, A, 300, address))
            .encode();
    };
    EXPECT_EQ(dump(exchange(query(ID, name(listed)), response(listed, ipv4(192, 0, 2, 1)))),
              dump(response(listed, ipv4(127, 1, 2, 3))))
        << listed;
    EXPECT_EQ(dump(exchange(query(ID, name("www.example.org")),
                            response("www.example.org", ipv4(192, 0, 2, 1)))),
              dump(response("www.example.org", ipv4(192, 0, 2, 1))));
}

}  // namespace
