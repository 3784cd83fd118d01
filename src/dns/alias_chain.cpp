#include "alias_chain.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "message_view.hpp"
#include "name_text.hpp"
#include "records.hpp"
#include "tavrin_dns/constants.hpp"

namespace {

const char* describe(name_fault fault) {
    switch (fault) {
        case name_fault::none:
            break;
        case name_fault::past_end:
            return "a CNAME or DNAME name runs past the end";
        case name_fault::label_type:
            return "a CNAME or DNAME name holds a reserved label type";
        case name_fault::points_past_end:
            return "a CNAME or DNAME name points past the end";
        case name_fault::points_forward:
            return "a CNAME or DNAME name points forward, which could loop";
        case name_fault::pointer_chain:
            return "a CNAME or DNAME name follows more than 127 pointers";
        case name_fault::too_long:
            return "a CNAME or DNAME name is longer than 255 octets";
    }
    return nullptr;
}

// The name as compared: its labels with letters folded. Length bytes are at
// most 63, so folding leaves them as they are.
std::string key_of(const std::string& labels) {
    std::string key(labels.size(), '\0');
    std::transform(labels.begin(), labels.end(), key.begin(), [](char c) {
        return static_cast<char>(fold_case(static_cast<unsigned char>(c)));
    });
    return key;
}

// Whether the edges from owner to target, the names given as keys two by
// two, lead from some name back to it. Names that no edge leads to are peeled
// off with their edges until none is left; a cycle is what stays.
bool holds_cycle(const std::vector<std::string>& keys) {
    std::vector<std::string_view> names(keys.begin(), keys.end());
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    const auto node = [&](std::string_view key) {
        return static_cast<std::size_t>(std::lower_bound(names.begin(), names.end(), key) -
                                        names.begin());
    };
    std::vector<std::pair<std::size_t, std::size_t>> edges;
    edges.reserve(keys.size() / 2);
    for (std::size_t i = 0; i + 1 < keys.size(); i += 2) {
        edges.emplace_back(node(keys[i]), node(keys[i + 1]));
    }
    std::sort(edges.begin(), edges.end());
    std::vector<std::size_t> incoming(names.size(), 0);
    for (const auto& edge : edges) {
        ++incoming[edge.second];
    }
    std::vector<std::size_t> free;
    for (std::size_t n = 0; n < names.size(); ++n) {
        if (incoming[n] == 0) {
            free.push_back(n);
        }
    }
    std::size_t peeled = 0;
    while (!free.empty()) {
        const std::size_t n = free.back();
        free.pop_back();
        ++peeled;
        for (auto e = std::lower_bound(edges.begin(), edges.end(),
                                       std::pair<std::size_t, std::size_t>{n, 0});
             e != edges.end() && e->first == n; ++e) {
            if (--incoming[e->second] == 0) {
                free.push_back(e->second);
            }
        }
    }
    return peeled < names.size();
}

bool is_alias(std::uint16_t type) {
    return type == TYPE_CNAME || type == TYPE_DNAME;
}

}  // namespace

name_read read_name(const unsigned char* data, std::size_t size, std::size_t pos,
                    std::string& labels) {
    labels.clear();
    bool jumped = false;
    std::size_t end = pos;
    std::size_t pointers = 0;
    // Where the labels being read began: the next pointer must land before it.
    std::size_t run = pos;
    for (;;) {
        if (pos >= size) {
            return {name_fault::past_end, pos};
        }
        const unsigned char length = data[pos];
        if ((length & POINTER_BITS) == POINTER_BITS) {
            if (size - pos < POINTER_SIZE) {
                return {name_fault::past_end, pos};
            }
            const std::size_t target =
                static_cast<std::size_t>(length & ~POINTER_BITS) << 8 | data[pos + 1];
            if (!jumped) {
                end = pos + POINTER_SIZE;
                jumped = true;
            }
            if (target >= size) {
                return {name_fault::points_past_end, pos};
            }
            if (target >= run) {
                return {name_fault::points_forward, pos};
            }
            if (++pointers > MAX_POINTERS) {
                return {name_fault::pointer_chain, pos};
            }
            pos = run = target;
            continue;
        }
        if (length > MAX_LABEL) {
            return {name_fault::label_type, pos};
        }
        ++pos;
        if (length == 0) {
            return {name_fault::none, jumped ? end : pos};
        }
        // The label, its length byte and the root's zero byte still to come.
        if (labels.size() + 1 + length + 1 > MAX_NAME) {
            return {name_fault::too_long, pos};
        }
        if (size - pos < length) {
            return {name_fault::past_end, pos};
        }
        labels += static_cast<char>(length);
        labels.append(reinterpret_cast<const char*>(data + pos), length);
        pos += length;
    }
}

std::string dotted(const std::string& labels) {
    std::string text;
    text.reserve(labels.size());
    for (std::size_t at = 0; at < labels.size();) {
        const auto length = static_cast<unsigned char>(labels[at]);
        if (!text.empty()) {
            text += '.';
        }
        text.append(labels, at + 1, length);
        at += 1 + length;
    }
    return text;
}

alias_chain read_aliases(const message_view& response) {
    alias_chain chain;
    if (!response.first_question()) {
        return chain;
    }
    const unsigned char* data = response.data();
    const std::size_t size = response.size();
    std::size_t pos = response.first_question()->end;
    std::string labels;
    // Two a record: owner, then target.
    std::vector<std::string> keys;
    const auto read = [&](std::size_t at, std::string& text) {
        const name_read name = read_name(data, size, at, labels);
        if (name.fault == name_fault::none) {
            text = dotted(labels);
            keys.push_back(key_of(labels));
        }
        return name;
    };
    for (std::uint16_t i = 0; i < response.ancount(); ++i) {
        const walk record = answer::walk_at(data, size, pos);
        if (record.fault != wire_fault::none) {
            chain.fault = "an answer cannot be walked";
            return chain;
        }
        // Within the record: the walk found its fixed fields whole.
        const std::size_t fixed = walk_name(data, size, pos, true).end;
        const std::uint16_t type = read_u16(data + fixed);
        if (is_alias(type)) {
            alias found{type, {}, {}};
            const name_read owner = read(pos, found.owner);
            const name_read target =
                owner.fault == name_fault::none ? read(fixed + ANSWER_FIXED, found.target) : owner;
            if (target.fault != name_fault::none) {
                chain.fault = describe(target.fault);
                return chain;
            }
            if (target.end != record.end) {
                chain.fault = "a CNAME or DNAME target is not exactly its RDATA";
                return chain;
            }
            chain.aliases.push_back(std::move(found));
        }
        pos = record.end;
    }
    if (holds_cycle(keys)) {
        chain.fault = "the CNAME chain loops";
    }
    return chain;
}
