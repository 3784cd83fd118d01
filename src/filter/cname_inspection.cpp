#include "cname_inspection.hpp"

#include <string>
#include <string_view>

#include "alias_chain.hpp"
#include "name_text.hpp"
#include "tavrin_dns/constants.hpp"
#include "vorn/std/logging.hpp"

alias_finding cname_inspection::inspect(const message_view& response, std::string_view question,
                                        const name_decision& decided) const {
    // Read whatever the question decided: a chain that cannot be read is a
    // malformed response under this setting.
    const alias_chain chain(response);
    if (chain.fault() != nullptr) {
        return {chain.fault(), std::nullopt};
    }
    if (decided.matched()) {
        return {};
    }
    // In a chain each owner but the first is the target before it, and the
    // first is the question: each name is decided once.
    std::string_view last = question;
    for (const alias& a : chain.aliases()) {
        for (const std::string_view name : {a.owner, a.target}) {
            if (name == last) {
                continue;
            }
            last = name;
            name_decision found = decide(_matcher, name);
            if (!found.disallowed()) {
                continue;
            }
            VORN_LOG(INFO, "Disallowed %s in the answer: %s -> %s, %s",
                     a.type == TYPE_DNAME ? "DNAME" : "CNAME",
                     escape_for_log(std::string(a.owner)).c_str(),
                     escape_for_log(std::string(a.target)).c_str(), decided_by(found).c_str());
            return {nullptr, std::move(found)};
        }
    }
    return {};
}
