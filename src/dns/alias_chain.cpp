#include "alias_chain.hpp"

#include <algorithm>
#include <cstring>
#include <memory_resource>
#include <utility>

#include "message_view.hpp"
#include "name_text.hpp"
#include "records.hpp"
#include "vorn/std/assert.hpp"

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

std::size_t pointer_target(const unsigned char* at) {
    return static_cast<std::size_t>(at[0] & ~POINTER_BITS) << 8 | at[1];
}

bool is_alias(std::uint16_t type) {
    return type == TYPE_CNAME || type == TYPE_DNAME;
}

// Whether the edges from owner to target, the names given as keys two by
// two, lead from some name back to it. Names that no edge leads to are peeled
// off with their edges until none is left; a cycle is what stays.
bool holds_cycle(const std::pmr::vector<std::string_view>& keys,
                 std::pmr::memory_resource& memory) {
    std::pmr::vector<std::string_view> names(keys.begin(), keys.end(), &memory);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    const auto node = [&](std::string_view key) {
        return static_cast<std::size_t>(std::lower_bound(names.begin(), names.end(), key) -
                                        names.begin());
    };
    // Owner and target of each edge, by owner.
    std::pmr::vector<std::pair<std::size_t, std::size_t>> edges(&memory);
    edges.reserve(keys.size() / 2);
    for (std::size_t i = 0; i + 1 < keys.size(); i += 2) {
        edges.emplace_back(node(keys[i]), node(keys[i + 1]));
    }
    std::sort(edges.begin(), edges.end());
    std::pmr::vector<std::size_t> incoming(names.size(), 0, &memory);
    for (const auto& edge : edges) {
        ++incoming[edge.second];
    }
    std::pmr::vector<std::size_t> free(&memory);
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
        for (auto e = std::lower_bound(edges.begin(), edges.end(), std::pair{n, std::size_t{0}});
             e != edges.end() && e->first == n; ++e) {
            if (--incoming[e->second] == 0) {
                free.push_back(e->second);
            }
        }
    }
    return peeled < names.size();
}

// Whether two of `names` are one: a chain of aliases, each owner the target
// before it, loops when it comes back to a name it passed.
bool repeats(const std::pmr::vector<std::string_view>& names, std::pmr::memory_resource& memory) {
    std::pmr::vector<std::string_view> sorted(names.begin(), names.end(), &memory);
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

// Appends `labels` to `text` twice: as dotted text, and as the name
// compares, its letters folded (length bytes are at most 63, which folding
// leaves as they are). `text` has room for both, so it never moves.
std::pair<std::string_view, std::string_view> place(const name_labels& labels,
                                                    std::pmr::vector<char>& text) {
    const std::string_view wire = labels.view();
    const std::size_t dotted = wire.empty() ? 0 : wire.size() - 1;
    VORN_ASSERT(text.capacity() - text.size() >= dotted + wire.size());
    const std::size_t at = text.size();
    text.resize(at + dotted + wire.size());
    char* const out = text.data() + at;
    // Each length byte but the first becomes the dot in front of its label.
    std::copy(wire.begin() + (wire.empty() ? 0 : 1), wire.end(), out);
    for (std::size_t i = wire.empty() ? 0 : static_cast<unsigned char>(wire[0]) + 1;
         i < wire.size(); i += static_cast<unsigned char>(wire[i]) + 1) {
        out[i - 1] = '.';
    }
    std::transform(wire.begin(), wire.end(), out + dotted, [](char c) {
        return static_cast<char>(fold_case(static_cast<unsigned char>(c)));
    });
    return {{out, dotted}, {out + dotted, wire.size()}};
}

// A record of the answers: its type, where its owner and RDATA start, its end.
struct record_at {
    std::uint16_t type;
    std::size_t owner;
    std::size_t rdata;
    std::size_t end;
};

}  // namespace

name_read read_name(const unsigned char* data, std::size_t size, std::size_t pos,
                    name_labels& labels) {
    labels.size = 0;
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
        if (is_pointer(length)) {
            if (size - pos < POINTER_SIZE) {
                return {name_fault::past_end, pos};
            }
            const std::size_t target = pointer_target(data + pos);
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
        if (labels.size + 1 + length + 1 > MAX_NAME) {
            return {name_fault::too_long, pos};
        }
        if (size - pos < length) {
            return {name_fault::past_end, pos};
        }
        labels.bytes[labels.size] = static_cast<char>(length);
        std::memcpy(labels.bytes.data() + labels.size + 1, data + pos, length);
        labels.size += 1 + length;
        pos += length;
    }
}

alias_chain::alias_chain(const message_view& response) : _fault(read(response)) {}

const char* alias_chain::read(const message_view& response) {
    if (!response.first_question()) {
        return nullptr;
    }
    const unsigned char* data = response.data();
    const std::size_t size = response.size();
    std::pmr::vector<record_at> records(&_memory);
    std::size_t aliases = 0;
    for (std::size_t pos = response.first_question()->end; records.size() < response.ancount();) {
        const walk record = answer::walk_at(data, size, pos);
        if (record.fault != wire_fault::none) {
            return "an answer cannot be walked";
        }
        // Within the record: the walk found its fixed fields whole.
        const std::size_t fixed = walk_name(data, size, pos, true).end;
        records.push_back({read_u16(data + fixed), pos, fixed + ANSWER_FIXED, record.end});
        aliases += is_alias(records.back().type) ? 1 : 0;
        pos = record.end;
    }
    if (aliases == 0) {
        return nullptr;
    }
    // Two names an alias, each placed twice, each under MAX_NAME octets: the
    // text never moves, so the views into it hold.
    _text.reserve(aliases * 2 * 2 * MAX_NAME);
    _aliases.reserve(aliases);
    // Owner, then target, of each alias.
    std::pmr::vector<std::string_view> keys(&_memory);
    keys.reserve(2 * aliases);
    // The first owner and each target; while each owner is the target before
    // it, as in nearly every answer, they are one chain.
    std::pmr::vector<std::string_view> chained(&_memory);
    chained.reserve(aliases + 1);
    bool one_chain = true;
    name_labels labels;
    const auto read_at = [&](std::size_t at, std::string_view& text) {
        const name_read name = read_name(data, size, at, labels);
        if (name.fault == name_fault::none) {
            const auto [dotted, key] = place(labels, _text);
            text = dotted;
            keys.push_back(key);
        }
        return name;
    };
    std::size_t target_before = 0;
    for (const record_at& r : records) {
        if (!is_alias(r.type)) {
            continue;
        }
        alias found{r.type, {}, {}};
        // Most often the owner is a pointer to the target before it, read already.
        if (!_aliases.empty() && is_pointer(data[r.owner]) &&
            pointer_target(data + r.owner) == target_before) {
            found.owner = _aliases.back().target;
            keys.push_back(keys.back());
        } else if (const name_read owner = read_at(r.owner, found.owner);
                   owner.fault != name_fault::none) {
            return describe(owner.fault);
        }
        const name_read target = read_at(r.rdata, found.target);
        if (target.fault != name_fault::none) {
            return describe(target.fault);
        }
        if (target.end != r.end) {
            return "a CNAME or DNAME target is not exactly its RDATA";
        }
        const std::string_view owner_key = keys[keys.size() - 2];
        if (chained.empty()) {
            chained.push_back(owner_key);
        }
        one_chain = one_chain && owner_key == chained.back();
        chained.push_back(keys.back());
        _aliases.push_back(found);
        target_before = r.rdata;
    }
    if (one_chain ? repeats(chained, _memory) : holds_cycle(keys, _memory)) {
        return "the CNAME chain loops";
    }
    return nullptr;
}
