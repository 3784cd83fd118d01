// The log samples in README.md are what the relay writes: each sample line,
// source location included, is one the default build logs for the queries
// the README describes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "dns_builder.hpp"
#include "relay_fixture.hpp"

namespace {

using namespace dns;

// "[12:00:01] [INFO] (relay.cpp:44) ...": a line of a log sample.
const std::regex SAMPLE_LINE(R"(^\[\d\d:\d\d:\d\d\] \[[A-Z0-9]+\] \([^)]+:\d+\) .*)");
// A client's port differs from run to run.
const std::regex CLIENT_PORT(R"(#\d+ over )");

located_line without_port(located_line line) {
    line.message = std::regex_replace(line.message, CLIENT_PORT, "#PORT over ");
    return line;
}

std::vector<located_line> readme_samples() {
    std::ifstream readme(TAVRIN_README_PATH);
    std::vector<located_line> samples;
    for (std::string line; std::getline(readme, line);) {
        if (std::regex_match(line, SAMPLE_LINE)) {
            samples.push_back(without_port(parse_located(line)));
        }
    }
    return samples;
}

class readme_log : public relay_test {
  protected:
    std::vector<std::string> command() const override { return {TAVRIN_README_RELAY_PATH}; }
};

// The relay's upstream gives up after 2 s; this only bounds the test.
constexpr std::chrono::milliseconds SERVFAIL_WAIT{10000};

TEST_F(readme_log, samples_are_lines_the_relay_writes) {
    const std::vector<located_line> samples = readme_samples();
    ASSERT_GE(samples.size(), 5U) << "the README shows the log of a served query";

    // A served query, as dig asks it (with EDNS), and its answer.
    const bytes example = name("example.org");
    exchange(message(0x1001, question(example), QUERY_RD).additional(opt(1232)).encode(),
             message(0x1001, question(example))
                 .answer(record(TO_QNAME, A, 3600, ipv4(192, 0, 2, 1)))
                 .additional(opt(1232))
                 .encode());
    // A disallowed name.
    const bytes stats = name("stats.g.doubleclick.net");
    exchange(query(0x1002, stats), message(0x1002, question(stats))
                                       .answer(record(TO_QNAME, A, 300, ipv4(192, 0, 2, 2)))
                                       .encode());
    // An upstream that does not answer.
    client->send_to(query(0x1003, example), RELAY_V4);
    upstream->next_query();
    client->receive(SERVFAIL_WAIT);
    log_until([](const std::vector<log_line>& lines) {
        return !lines.empty() && lines.back().level == "WARN";
    });

    std::vector<located_line> logged;
    for (const located_line& line : parse_located_log(relay->out())) {
        logged.push_back(without_port(line));
    }
    for (const located_line& sample : samples) {
        EXPECT_TRUE(std::find(logged.begin(), logged.end(), sample) != logged.end())
            << "README.md shows a line the relay does not write: " << sample;
    }
}

}  // namespace
