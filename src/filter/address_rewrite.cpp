/*
 * Replaces the addresses in a response to a disallowed name, or says why that response must not be
 * relayed. filter_answers drives it: a name that is not disallowed leaves at once, a dry run ends
 * in log_dry_run, and otherwise the record lengths are checked before process_answers writes. The
 * check, the log, the rewrite and the result pick records by one condition: type A, or type AAAA
 * when the replacement has an IPv6 address. A change to it in one place has to be made in the
 * others.
 */
#include "address_rewrite.hpp"

#include <algorithm>
#include <cstdint>

#include "tavrin_dns/constants.hpp"
#include "vorn/std/logging.hpp"

namespace {

// RFC 1035 3.4.1: the RDATA of an A record is 4 octets; RFC 3596 2.2: of AAAA, 16.
template <typename Address>
bool misfits(const answer& a, std::uint16_t type) {
    // The length comes from the replacement type itself, so a record passes only when the new
    // address fills it exactly: an A record with an rdlength of 5 misfits.
    return a.type() == type && a.rdlength() != std::tuple_size_v<decltype(Address::octets)>;
}

// The fault that stops a rewrite of `answers`, or null.
const char* misfit_in(const std::vector<answer>& answers, const replacement& with) {
    for (const answer& a : answers) {
        if (misfits<IPAddress>(a, TYPE_A)) {
            return "an A record of a disallowed name is not 4 bytes long";
        }
        // Without an IPv6 replacement AAAA records stay untouched, so their length is no ground
        // for a refusal.
        if (with.ipv6 && misfits<IPv6Address>(a, TYPE_AAAA)) {
            return "an AAAA record of a disallowed name is not 16 bytes long";
        }
    }
    return nullptr;
}

// Whether a pass over `answers` replaces any address.
bool holds_address(const std::vector<answer>& answers, const replacement& with) {
    return std::any_of(answers.begin(), answers.end(), [&](const answer& a) {
        return a.type() == TYPE_A || (a.type() == TYPE_AAAA && with.ipv6);
    });
}

void log_dry_run(const std::vector<answer>& answers, const replacement& with,
                 const std::string& by) {
    if (const char* misfit = misfit_in(answers, with)) {
        // One misfit stops the whole response in a real run, so no substitution is logged beside
        // it.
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
                     "address '%s', %s",
                     address->c_str(), by.c_str());
        }
    }
}

}  // namespace

void process_answers(std::vector<answer>& answers, const replacement& with) {
    for (answer& a : answers) {
        if (a.type() == TYPE_A) {
            a.substitute(with.ipv4);
        } else if (a.type() == TYPE_AAAA && with.ipv6) {
            a.substitute(*with.ipv6);
        }
    }
}

filter_result address_rewrite::filter_answers(const name_decision& decided,
                                              std::vector<answer>& answers) const {
    if (!decided.disallowed()) {
        return {};
    }
    const std::string by = decided_by(decided);
    if (_mode == filter_mode::dry_run) {
        log_dry_run(answers, _with, by);
        return {};
    }
    VORN_LOG(DEBUG, "Disallowed %s", by.c_str());
    // Checked before any pass, so a refused response is left exactly as it came.
    if (const char* misfit = misfit_in(answers, _with)) {
        return {misfit, false};
    }
    // One pass per distinct entry matched.
    for (auto pass = decided.entries; pass > 0; --pass) {
        process_answers(answers, _with);
    }
    // Judged by record type: a disallowed name whose answers are just a CNAME comes back with
    // rewritten false.
    return {nullptr, holds_address(answers, _with)};
}
