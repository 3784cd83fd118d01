#include "cname_inspection.hpp"

#include <string>

#include "alias_chain.hpp"
#include "name_text.hpp"
#include "tavrin_dns/constants.hpp"
#include "vorn/std/logging.hpp"

alias_finding cname_inspection::inspect(const message_view& response,
                                        const name_decision& question) const {
    // Read whatever the question decided: a chain that cannot be read is a
    // malformed response under this setting.
    const alias_chain chain = read_aliases(response);
    if (chain.fault != nullptr) {
        return {chain.fault, std::nullopt};
    }
    if (question.matched()) {
        return {};
    }
    for (const alias& a : chain.aliases) {
        for (const std::string* name : {&a.owner, &a.target}) {
            name_decision decided = decide(_matcher, *name);
            if (!decided.disallowed()) {
                continue;
            }
            VORN_LOG(INFO, "Disallowed %s in the answer: %s -> %s, %s",
                     a.type == TYPE_DNAME ? "DNAME" : "CNAME", escape_for_log(a.owner).c_str(),
                     escape_for_log(a.target).c_str(), decided_by(decided).c_str());
            return {nullptr, std::move(decided)};
        }
    }
    return {};
}
