#include "filter.hpp"

#include <algorithm>
#include <cstdint>

#include "settings.hpp"
#include "vorn/std/assert.hpp"
#include "vorn/std/logging.hpp"
#include "vorn/std/string.hpp"

namespace {

// RFC 1035 3.2.2: TYPE A, a host address whose RDATA is 4 octets (3.4.1).
constexpr std::uint16_t TYPE_A = 1;
constexpr std::uint16_t A_RDLENGTH = 4;

// RFC 4343: DNS names compare without regard to ASCII letter case.
std::string fold_case(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The disallowed entries folded once, in the set's own order.
const std::vector<std::string>& folded_domains() {
    static const std::vector<std::string> folded = [] {
        std::vector<std::string> entries;
        for (const std::string& entry : DISALLOWED_DOMAINS) {
            entries.push_back(fold_case(entry));
        }
        return entries;
    }();
    return folded;
}

bool is_malformed_a(const answer& a) {
    return a.type() == TYPE_A && a.rdlength() != A_RDLENGTH;
}

}  // namespace

void answer::substitute(const IPAddress& addr) {
    VORN_LOG(DEBUG, "Substituting with replacement address '%s'", addr.asString.c_str());
    VORN_ASSERT(RDLENGTH == 4);
    std::copy(addr.octets.begin(), addr.octets.end(), RDATA);
}

void process_answers(std::vector<answer>& answers) {
    for (answer& a : answers) {
        if (a.type() == TYPE_A) {
            a.substitute(REPLACEMENT_IP());
        }
    }
}

bool filter_answers(const std::string& domain, std::vector<answer>& answers) {
    // Substring rule: no label boundaries, no anchoring; one pass per entry found.
    const std::string folded = fold_case(domain);
    const auto passes = std::count_if(
        folded_domains().begin(), folded_domains().end(),
        [&](const std::string& entry) { return vorn::string::contains(folded, entry); });
    if (passes == 0) {
        return true;
    }
    // Checked before any pass, so a refused response is left exactly as it came.
    if (std::any_of(answers.begin(), answers.end(), is_malformed_a)) {
        return false;
    }
    for (auto pass = passes; pass > 0; --pass) {
        process_answers(answers);
    }
    return true;
}
