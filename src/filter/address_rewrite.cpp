#include "filter.hpp"

#include <cstdint>
#include <stdexcept>

#include "settings.hpp"
#include "vorn/std/logging.hpp"

namespace {

// RFC 1035 3.2.2: TYPE A, RDATA 4 octets (3.4.1); RFC 3596 2.1: AAAA, 16 octets.
constexpr std::uint16_t TYPE_A = 1;
constexpr std::uint16_t TYPE_AAAA = 28;

template <typename Address>
bool misfits(const answer& a, std::uint16_t type) {
    return a.type() == type && a.rdlength() != std::tuple_size_v<decltype(Address::octets)>;
}

// The fault that stops a rewrite of `answers`, or null.
const char* misfit_in(const std::vector<answer>& answers, const replacement& with) {
    for (const answer& a : answers) {
        if (misfits<IPAddress>(a, TYPE_A)) {
            return "an A record of a disallowed name is not 4 bytes long";
        }
        if (with.ipv6 && misfits<IPv6Address>(a, TYPE_AAAA)) {
            return "an AAAA record of a disallowed name is not 16 bytes long";
        }
    }
    return nullptr;
}

void log_dry_run(const std::vector<answer>& answers, const replacement& with) {
    if (const char* misfit = misfit_in(answers, with)) {
        VORN_LOG(INFO, "Dry run, relayed unchanged: would answer SERVFAIL: %s", misfit);
        return;
    }
    for (const answer& a : answers) {
        const std::string* address = a.type() == TYPE_A                   ? &with.ipv4.asString
                                     : a.type() == TYPE_AAAA && with.ipv6 ? &with.ipv6->asString
                                                                          : nullptr;
        if (address != nullptr) {
            VORN_LOG(INFO,
                     "Dry run, relayed unchanged: would substitute with replacement "
                     "address '%s'",
                     address->c_str());
        }
    }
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

const name_matcher& built_in_matcher() {
    static const name_matcher built_in = [] {
        const name_matcher matcher(BLOCK_IMAGE());
        const auto rule = STRICT_MATCHING ? match_image::rule::label : match_image::rule::substring;
        if (matcher.rule() != rule) {
            throw std::runtime_error(
                "The block image is unusable: its matching rule is not this relay's");
        }
        return matcher;
    }();
    return built_in;
}

filter_mode built_in_filter_mode() {
    return BLOCK_ADS || REDIRECT_ADS ? filter_mode::rewrite : filter_mode::dry_run;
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
                           const replacement& with, filter_mode mode) {
    // One pass per distinct entry matched.
    const std::size_t passes = built_in_matcher().count(domain);
    if (passes == 0) {
        return nullptr;
    }
    if (mode == filter_mode::dry_run) {
        log_dry_run(answers, with);
        return nullptr;
    }
    // Checked before any pass, so a refused response is left exactly as it came.
    if (const char* misfit = misfit_in(answers, with)) {
        return misfit;
    }
    for (auto pass = passes; pass > 0; --pass) {
        process_answers(answers, with);
    }
    return nullptr;
}
