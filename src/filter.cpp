#include "filter.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "settings.hpp"
#include "vorn/std/string.hpp"

namespace {

// RFC 1035 3.2.2: TYPE A, RDATA 4 octets (3.4.1); RFC 3596 2.1: AAAA, 16 octets.
constexpr std::uint16_t TYPE_A = 1;
constexpr std::uint16_t TYPE_AAAA = 28;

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

template <typename Address>
bool misfits(const answer& a, std::uint16_t type) {
    return a.type() == type && a.rdlength() != std::tuple_size_v<decltype(Address::octets)>;
}

}  // namespace

const replacement& built_in_replacement() {
    static const replacement built_in = [] {
        const std::string ipv6 = REPLACEMENT_IPV6_TEXT();
        return replacement{REPLACEMENT_IP(),
                           ipv6.empty() ? std::nullopt : std::optional(IPv6Address(ipv6))};
    }();
    return built_in;
}

void process_answers(std::vector<answer>& answers, const replacement& with) {
    for (answer& a : answers) {
        if (a.type() == TYPE_A) {
            a.substitute(with.ipv4);
        } else if (a.type() == TYPE_AAAA && with.ipv6) {
            a.substitute(*with.ipv6);
        }
    }
}

const char* filter_answers(const std::string& domain, std::vector<answer>& answers,
                           const replacement& with) {
    // Substring rule: no label boundaries, no anchoring; one pass per entry found.
    const std::string folded = fold_case(domain);
    const auto passes = std::count_if(
        folded_domains().begin(), folded_domains().end(),
        [&](const std::string& entry) { return vorn::string::contains(folded, entry); });
    if (passes == 0) {
        return nullptr;
    }
    // Checked before any pass, so a refused response is left exactly as it came.
    for (const answer& a : answers) {
        if (misfits<IPAddress>(a, TYPE_A)) {
            return "an A record of a disallowed name is not 4 bytes long";
        }
        if (with.ipv6 && misfits<IPv6Address>(a, TYPE_AAAA)) {
            return "an AAAA record of a disallowed name is not 16 bytes long";
        }
    }
    for (auto pass = passes; pass > 0; --pass) {
        process_answers(answers, with);
    }
    return nullptr;
}
