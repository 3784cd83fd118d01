#include "image_writer.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace {

using namespace match_image;

constexpr std::size_t ALIGNMENT = 8;

// An image being laid out: the header, then sections, each aligned.
class image_builder {
  public:
    image_builder(rule r, std::size_t entries, std::size_t count, std::size_t extra) {
        head_.magic = MAGIC;
        head_.version = IMAGE_VERSION;
        head_.byte_order = ORDER_MARK;
        head_.rule = static_cast<std::uint32_t>(r);
        head_.entries = static_cast<std::uint32_t>(entries);
        head_.count = count;
        head_.extra = extra;
        head_.sections = {};
        bytes_.resize(sizeof(header));
    }

    template <typename T>
    void section(std::size_t index, const std::vector<T>& items) {
        const std::size_t start = (bytes_.size() + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
        const std::size_t size = items.size() * sizeof(T);
        head_.sections[index] = start;
        bytes_.resize(start + size);
        if (size != 0) {
            std::memcpy(bytes_.data() + start, items.data(), size);
        }
    }

    std::vector<unsigned char> finish() {
        head_.size = bytes_.size();
        std::memcpy(bytes_.data(), &head_, sizeof(header));
        return std::move(bytes_);
    }

  private:
    header head_{};
    std::vector<unsigned char> bytes_;
};

// The trie of the reversed entries, states in depth-first order.
struct trie {
    std::vector<unsigned char> bytes{0};
    std::vector<std::uint32_t> sibling{0};
    std::vector<std::uint32_t> word{0};  // failure state and flags

    std::uint32_t add(unsigned char byte) {
        if (bytes.size() > STATE_MASK) {
            throw std::length_error("the entries need more automaton states than an image holds");
        }
        bytes.push_back(byte);
        sibling.push_back(0);
        word.push_back(0);
        return static_cast<std::uint32_t>(bytes.size() - 1);
    }

    // `reversed` sorted, distinct: each string shares its start with the one before.
    explicit trie(const std::vector<std::string>& reversed) {
        std::vector<std::uint32_t> path{0};  // the previous string's states by depth
        std::string_view previous;
        for (const std::string& text : reversed) {
            const std::size_t shared = static_cast<std::size_t>(
                std::mismatch(text.begin(), text.end(), previous.begin(), previous.end()).first -
                text.begin());
            const std::uint32_t elder = shared < previous.size() ? path[shared + 1] : 0;
            path.resize(shared + 1);
            for (std::size_t depth = shared; depth < text.size(); ++depth) {
                const std::uint32_t state = add(static_cast<unsigned char>(text[depth]));
                if (depth == shared && elder != 0) {
                    sibling[elder] = state;
                } else {
                    word[path.back()] |= HAS_CHILDREN;
                }
                path.push_back(state);
            }
            word[path.back()] |= TERMINAL;
            previous = text;
        }
    }

    template <typename Visit>
    void children(std::uint32_t state, Visit visit) const {
        if ((word[state] & HAS_CHILDREN) == 0) {
            return;
        }
        for (std::uint32_t child = state + 1; child != 0; child = sibling[child]) {
            visit(child);
        }
    }

    std::uint32_t child(const std::vector<std::uint32_t>& root, std::uint32_t state,
                        unsigned char byte) const {
        if (state == 0) {
            return root[byte];
        }
        std::uint32_t found = 0;
        children(state, [&](std::uint32_t c) {
            if (bytes[c] == byte) {
                found = c;
            }
        });
        return found;
    }
};

// Aho-Corasick failure links, breadth first: a state's failure is shallower,
// so it is done before the state needs it.
void link_failures(trie& t, const std::vector<std::uint32_t>& root) {
    std::vector<std::uint32_t> queue;
    t.children(0, [&](std::uint32_t c) { queue.push_back(c); });
    for (std::size_t next = 0; next < queue.size(); ++next) {
        const std::uint32_t parent = queue[next];
        t.children(parent, [&](std::uint32_t state) {
            std::uint32_t failure = t.word[parent] & STATE_MASK;
            std::uint32_t target = t.child(root, failure, t.bytes[state]);
            while (target == 0 && failure != 0) {
                failure = t.word[failure] & STATE_MASK;
                target = t.child(root, failure, t.bytes[state]);
            }
            const bool output = (t.word[target] & (TERMINAL | CHAIN_OUTPUT)) != 0;
            t.word[state] |= target | (output ? CHAIN_OUTPUT : 0);
            queue.push_back(state);
        });
    }
}

std::vector<unsigned char> substring_image(const std::vector<std::string>& entries) {
    std::vector<std::string> reversed;
    reversed.reserve(entries.size());
    for (const std::string& entry : entries) {
        reversed.emplace_back(entry.rbegin(), entry.rend());
    }
    std::sort(reversed.begin(), reversed.end());
    trie t(reversed);
    std::vector<std::uint32_t> root(ROOT_FANOUT, 0);
    t.children(0, [&](std::uint32_t c) { root[t.bytes[c]] = c; });
    link_failures(t, root);

    // The children of each state that has more than one, in tables.
    std::vector<std::uint64_t> directory;
    std::vector<std::uint32_t> offsets;
    std::vector<unsigned char> tables;
    for (std::uint32_t state = 0; state < t.bytes.size(); ++state) {
        if (state % 64 == 0) {
            directory.push_back(0);
            directory.push_back(offsets.size());
        }
        std::vector<std::uint32_t> children;
        t.children(state, [&](std::uint32_t c) { children.push_back(c); });
        if (state == 0 || children.size() < 2) {
            continue;
        }
        t.word[state] |= BRANCHING;
        directory[directory.size() - 2] |= std::uint64_t{1} << (state % 64);
        offsets.push_back(static_cast<std::uint32_t>(tables.size()));
        tables.push_back(static_cast<unsigned char>(children.size()));
        for (const std::uint32_t c : children) {
            tables.push_back(t.bytes[c]);
        }
        for (const std::uint32_t c : children) {
            const auto* id = reinterpret_cast<const unsigned char*>(&c);
            tables.insert(tables.end(), id, id + sizeof c);
        }
    }
    // The offsets count from the start of the section they lead it.
    const std::size_t lead = offsets.size() * sizeof(std::uint32_t);
    if (lead + tables.size() > 0xFFFFFFFFULL) {
        throw std::length_error("the entries need more automaton than an image holds");
    }
    std::vector<unsigned char> branches(lead);
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        const auto at = static_cast<std::uint32_t>(lead + offsets[i]);
        std::memcpy(branches.data() + sizeof at * i, &at, sizeof at);
    }
    branches.insert(branches.end(), tables.begin(), tables.end());

    std::vector<unsigned char> states;
    states.reserve(STATE_BYTES * t.bytes.size());
    for (std::size_t state = 0; state < t.bytes.size(); ++state) {
        states.push_back(t.bytes[state]);
        const auto* word = reinterpret_cast<const unsigned char*>(&t.word[state]);
        states.insert(states.end(), word, word + sizeof(std::uint32_t));
    }
    image_builder image(rule::substring, entries.size(), t.bytes.size(), offsets.size());
    image.section(0, root);
    image.section(1, states);
    image.section(2, directory);
    image.section(3, branches);
    return image.finish();
}

std::vector<unsigned char> label_image(const std::vector<std::string>& entries) {
    // About two thirds full: short probe runs, and always an empty slot.
    const std::uint64_t slots = entries.size() + entries.size() / 2 + 1;
    if (slots > 0xFFFFFFFFULL) {
        throw std::length_error("the entries need more table slots than an image holds");
    }
    std::vector<std::uint32_t> table(2 * slots, 0);
    std::vector<unsigned char> names;
    for (const std::string& entry : entries) {
        std::uint64_t hash = HASH_START;
        for (auto c = entry.rbegin(); c != entry.rend(); ++c) {
            hash = hash_step(hash, static_cast<unsigned char>(*c));
        }
        const std::uint64_t mixed = hash_mix(hash);
        std::uint64_t slot = hash_slot(mixed, slots);
        while (table[2 * slot] != 0) {
            slot = slot + 1 == slots ? 0 : slot + 1;
        }
        if (names.size() > 0xFFFFFFFFULL - 256) {
            throw std::length_error("the entries pass the 4 GB an image holds");
        }
        table[2 * slot] = hash_tag(mixed);
        table[2 * slot + 1] = static_cast<std::uint32_t>(names.size());
        names.push_back(static_cast<unsigned char>(entry.size()));
        names.insert(names.end(), entry.begin(), entry.end());
    }
    image_builder image(rule::label, entries.size(), slots, names.size());
    image.section(0, table);
    image.section(1, names);
    return image.finish();
}

}  // namespace

std::vector<unsigned char> build_image(std::vector<std::string> entries, rule r) {
    for (const std::string& entry : entries) {
        // A length byte holds it, the matcher compares folded bytes, and a
        // table of children counts them in a byte.
        if (entry.empty() || entry.size() > 255 ||
            std::any_of(entry.begin(), entry.end(),
                        [](char c) { return (c >= 'A' && c <= 'Z') || c <= ' ' || c > '~'; })) {
            throw std::invalid_argument("not a folded entry: '" + entry + "'");
        }
    }
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    if (entries.size() > 0xFFFFFFFFULL) {
        throw std::length_error("too many entries for an image");
    }
    return r == rule::substring ? substring_image(entries) : label_image(entries);
}
