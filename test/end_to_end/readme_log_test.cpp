// The log samples in README.md are what the relay writes: each sample line,
// source location included, is one the default build logs for the queries
// the README describes; those of its section on CNAME inspection, the same
// build with it.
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

constexpr const char* CNAME_SECTION = "CNAME inspection";

// The samples of the section headed `heading`, or, with `others`, of every
// other section.
std::vector<located_line> readme_samples(const std::string& heading, bool others) {
    std::ifstream readme(TAVRIN_README_PATH);
    std::vector<located_line> samples;
    std::string section;
    bool in_code = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("```", 0) == 0) {
            in_code = !in_code;
        } else if (!in_code && line.rfind('#', 0) == 0) {
            section = line.substr(std::min(line.find(' ') + 1, line.size()));
        } else if (std::regex_match(line, SAMPLE_LINE) && (section == heading) != others) {
            samples.push_back(without_port(parse_located(line)));
        }
    }
    return samples;
}

// Fails for each of `samples` that `relay` did not write.
void expect_written(const std::vector<located_line>& samples, const child_process& relay) {
    std::vector<located_line> logged;
    for (const located_line& line : parse_located_log(relay.out())) {
        logged.push_back(without_port(line));
    }
    for (const located_line& sample : samples) {
        EXPECT_TRUE(std::find(logged.begin(), logged.end(), sample) != logged.end())
            << "README.md shows a line the relay does not write: " << sample;
    }
}

class readme_log : public relay_test {
  protected:
    std::vector<std::string> command() const override { return {TAVRIN_README_RELAY_PATH}; }
};

// The relay's upstream gives up after 2 s; this only bounds the test.
constexpr std::chrono::milliseconds SERVFAIL_WAIT{10000};

TEST_F(readme_log, samples_are_lines_the_relay_writes) {
    const std::vector<located_line> samples = readme_samples(CNAME_SECTION, true);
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

    expect_written(samples, *relay);
}

class readme_cnames_log : public relay_test {
  protected:
    std::vector<std::string> command() const override { return {TAVRIN_README_CNAMES_RELAY_PATH}; }
};

TEST_F(readme_cnames_log, samples_are_lines_the_relay_writes) {
    const std::vector<located_line> samples = readme_samples(CNAME_SECTION, false);
    ASSERT_GE(samples.size(), 4U) << "the README shows the log of a reply blocked by its CNAME";

    // www.example.org CNAME ad.doubleclick.net, whose RDATA at 45 its A record points to.
    const bytes www = name("www.example.org");
    exchange(query(0x1004, www),
             message(0x1004, question(www))
                 .answer(record(TO_QNAME, CNAME, 300, name("ad.doubleclick.net")))
                 .answer(record(pointer(45), A, 300, ipv4(192, 0, 2, 3)))
                 .encode());
    log_until([](const std::vector<log_line>& lines) {
        return !lines.empty() && lines.back().message.rfind("Writing answer", 0) == 0 &&
               lines.back().message.back() == '1';
    });
    expect_written(samples, *relay);
}

}  // namespace
