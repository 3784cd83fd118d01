/*
 * Turns entries into one run of bytes that holds a matcher: an Aho-Corasick automaton over
 * reversed names for the substring rule, an open-addressed hash table for the label rule.
 * build_image checks the entries, merge sorts them and keeps each name once, and substring_image
 * or label_image lays out the result. Both pass their sections to an image_builder, which writes
 * the header last. The trie depends on getting sorted, distinct, non-empty strings, and the
 * numbering of its states is what lets bitmaps replace stored indexes.
 */
#include "image_writer.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace {

using namespace match_image;

constexpr std::size_t ALIGNMENT = 8;

void append_u32(std::vector<unsigned char>& out, std::uint32_t value) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

// The names of the lists, as match_image::header::list_names lays them out.
std::vector<unsigned char> list_names(const std::vector<std::string>& lists) {
    std::vector<unsigned char> out;
    // One offset more than there are lists, so each name ends where the next offset points. For
    // the names "built in" and "ads" the offsets take 12 bytes and read 12, 20 and 23.
    std::uint32_t at = static_cast<std::uint32_t>(sizeof(std::uint32_t) * (lists.size() + 1));
    for (const std::string& list : lists) {
        append_u32(out, at);
        at += static_cast<std::uint32_t>(list.size());
    }
    append_u32(out, at);
    for (const std::string& list : lists) {
        out.insert(out.end(), list.begin(), list.end());
    }
    return out;
}

// Kept distinct, sorted by name: what the image holds.
struct distinct_entries {
    std::vector<list_entry> entries;
    std::size_t blocking = 0;
    std::size_t exceptions = 0;
};

// An image being laid out: the header, then sections, each aligned, then
// the names of the lists.
class image_builder {
  public:
    image_builder(rule r, const distinct_entries& distinct, const std::vector<std::string>& lists,
                  std::size_t count, std::size_t extra)
        : list_names_(list_names(lists)) {
        head_.magic = MAGIC;
        head_.version = IMAGE_VERSION;
        head_.byte_order = ORDER_MARK;
        head_.rule = static_cast<std::uint32_t>(r);
        head_.entries = static_cast<std::uint32_t>(distinct.blocking);
        head_.exceptions = static_cast<std::uint32_t>(distinct.exceptions);
        head_.lists = static_cast<std::uint32_t>(lists.size());
        head_.count = count;
        head_.extra = extra;
        head_.sections = {};
        bytes_.resize(sizeof(header));
    }

    header& head() { return head_; }

    // Appends `items`; returns where they start.
    template <typename T>
    std::uint64_t append(const std::vector<T>& items) {
        // Rounds up to a multiple of 8: 45 becomes 48, and 48 stays. resize fills the gap with
        // zeros, and an empty section still gets a start.
        const std::size_t start = (bytes_.size() + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
        const std::size_t size = items.size() * sizeof(T);
        bytes_.resize(start + size);
        if (size != 0) {
            std::memcpy(bytes_.data() + start, items.data(), size);
        }
        return start;
    }

    std::vector<unsigned char> finish() {
        // The list names have to go in before the size is taken and the header is copied over the
        // space kept for it. The bytes are moved out, so a builder finishes once.
        head_.list_names = append(list_names_);
        head_.size = bytes_.size();
        std::memcpy(bytes_.data(), &head_, sizeof(header));
        return std::move(bytes_);
    }

  private:
    std::vector<unsigned char> list_names_;
    header head_{};
    std::vector<unsigned char> bytes_;
};

// Per 64 items, a u64 whose bit i says whether item 64 * block + i `has` it,
// then a u64 of how many items before the block have it.
template <typename Has>
std::vector<std::uint64_t> ranked_bitmap(std::size_t count, Has has) {
    // With items 3 and 70 of 130 set, the pairs are (1 << 3, 0), (1 << 6, 1) and (0, 2). Item 70
    // has 1 set item before its block and none below bit 6 inside it, so its rank is 1: its index
    // in an array that has one element per set item.
    std::vector<std::uint64_t> out;
    std::uint64_t before = 0;
    for (std::size_t block = 0; block < count; block += 64) {
        std::uint64_t bits = 0;
        for (std::size_t i = block; i < std::min(count, block + 64); ++i) {
            bits |= has(i) ? std::uint64_t{1} << (i - block) : 0;
        }
        out.push_back(bits);
        out.push_back(before);
        before += static_cast<std::uint64_t>(std::popcount(bits));
    }
    return out;
}

// The trie of the reversed entries, states in depth-first order.
struct trie {
    // State 0 is the root. It is nobody's child or sibling, so 0 also means none in sibling and in
    // the result of child. The first three vectors grow together, one element per state.
    std::vector<unsigned char> bytes{0};
    std::vector<std::uint32_t> sibling{0};
    std::vector<std::uint32_t> word{0};    // failure state and flags
    std::vector<std::uint32_t> terminals;  // where each string ends, in their order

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
            // The newest child of the shared state, or 0 when the previous string ends there. For
            // ab then ac one character is shared, so elder is the state of b, and the state of c
            // becomes its sibling.
            const std::uint32_t elder = shared < previous.size() ? path[shared + 1] : 0;
            path.resize(shared + 1);
            for (std::size_t depth = shared; depth < text.size(); ++depth) {
                const std::uint32_t state = add(static_cast<unsigned char>(text[depth]));
                if (depth == shared && elder != 0) {
                    sibling[elder] = state;
                } else {
                    // A first child is numbered one after its parent, so this flag is enough for
                    // children to find it.
                    word[path.back()] |= HAS_CHILDREN;
                }
                path.push_back(state);
            }
            word[path.back()] |= TERMINAL;
            // In sorted, distinct input a text is never a prefix of the one before it, so it ends
            // in a state made just now and terminals strictly rises.
            terminals.push_back(path.back());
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

    // Gives 0 when no child has the byte, which is also the root, where a failed search falls back
    // to. For state 0 the answer comes from `root`, which must be filled beforehand.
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
    // The root's children keep the failure 0 they were made with. The loop goes by index because
    // the queue grows while it is read.
    std::vector<std::uint32_t> queue;
    t.children(0, [&](std::uint32_t c) { queue.push_back(c); });
    for (std::size_t next = 0; next < queue.size(); ++next) {
        const std::uint32_t parent = queue[next];
        t.children(parent, [&](std::uint32_t state) {
            std::uint32_t failure = t.word[parent] & STATE_MASK;
            // Tries to extend the parent's failure by this byte, then that state's own failure,
            // down to the root. With texts ab and b, the b under a links to the root's b, which is
            // terminal, so it also gets CHAIN_OUTPUT.
            std::uint32_t target = t.child(root, failure, t.bytes[state]);
            while (target == 0 && failure != 0) {
                failure = t.word[failure] & STATE_MASK;
                target = t.child(root, failure, t.bytes[state]);
            }
            const bool output = (t.word[target] & (TERMINAL | CHAIN_OUTPUT)) != 0;
            // The failure bits are still 0, so or-ing stores the target beside the flags. The
            // target's own flags are final by now, so one bit tells of a terminal anywhere further
            // along the chain.
            t.word[state] |= target | (output ? CHAIN_OUTPUT : 0);
            queue.push_back(state);
        });
    }
}

std::vector<unsigned char> substring_image(const distinct_entries& distinct,
                                           const std::vector<std::string>& lists) {
    const std::vector<list_entry>& entries = distinct.entries;
    std::vector<std::pair<std::string, std::uint32_t>> reversed;  // text, record
    reversed.reserve(entries.size());
    for (const list_entry& entry : entries) {
        reversed.emplace_back(std::string(entry.name.rbegin(), entry.name.rend()),
                              entry_record(entry.name.size(), entry.effect, entry.list));
    }
    std::sort(reversed.begin(), reversed.end());
    std::vector<std::string> texts;
    std::vector<std::uint32_t> records;
    texts.reserve(reversed.size());
    records.reserve(reversed.size());
    for (auto& [text, record] : reversed) {
        texts.push_back(std::move(text));
        records.push_back(record);
    }
    trie t(texts);
    // The strings are sorted, so their ends come in the order of the states.
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (record_effect(records[i]) != effect::block) {
            t.word[t.terminals[i]] |= OVERRIDE;
        }
    }
    std::vector<std::uint32_t> root(ROOT_FANOUT, 0);
    t.children(0, [&](std::uint32_t c) { root[t.bytes[c]] = c; });
    link_failures(t, root);

    // The children of each state that has more than one, in tables.
    std::vector<std::uint32_t> offsets;
    std::vector<unsigned char> tables;
    for (std::uint32_t state = 0; state < t.bytes.size(); ++state) {
        std::vector<std::uint32_t> children;
        t.children(state, [&](std::uint32_t c) { children.push_back(c); });
        // The root has a table of its own and an only child directly follows its parent, so
        // neither needs one here. Offsets are added in state order, which makes a state's rank in
        // the BRANCHING bitmap its index among them.
        if (state == 0 || children.size() < 2) {
            continue;
        }
        t.word[state] |= BRANCHING;
        offsets.push_back(static_cast<std::uint32_t>(tables.size()));
        tables.push_back(static_cast<unsigned char>(children.size()));
        for (const std::uint32_t c : children) {
            tables.push_back(t.bytes[c]);
        }
        for (const std::uint32_t c : children) {
            append_u32(tables, c);
        }
    }
    // The offsets count from the start of the section they lead it.
    const std::size_t lead = offsets.size() * sizeof(std::uint32_t);
    // Also covers the narrowing casts in the loop above: an offset too large for 32 bits means a
    // total past this limit.
    if (lead + tables.size() > 0xFFFFFFFFULL) {
        throw std::length_error("the entries need more automaton than an image holds");
    }
    std::vector<unsigned char> branches;
    branches.reserve(lead + tables.size());
    for (const std::uint32_t offset : offsets) {
        // With three branching states the offsets take 12 bytes, so the first table starts at 12.
        // If it has two children it takes 1 + 2 + 8 bytes, and the second starts at 23.
        append_u32(branches, static_cast<std::uint32_t>(lead + offset));
    }
    branches.insert(branches.end(), tables.begin(), tables.end());

    std::vector<unsigned char> states;
    states.reserve(STATE_BYTES * t.bytes.size());
    for (std::size_t state = 0; state < t.bytes.size(); ++state) {
        states.push_back(t.bytes[state]);
        append_u32(states, t.word[state]);
    }
    const auto flagged = [&](std::uint32_t flag) {
        return ranked_bitmap(t.bytes.size(),
                             [&](std::size_t s) { return (t.word[s] & flag) != 0; });
    };
    image_builder image(rule::substring, distinct, lists, t.bytes.size(), offsets.size());
    header& head = image.head();
    head.sections[0] = image.append(root);
    head.sections[1] = image.append(states);
    head.sections[2] = image.append(flagged(BRANCHING));
    head.sections[3] = image.append(branches);
    head.sections[4] = image.append(flagged(TERMINAL));
    // One record per terminal state, in state order, so a state's rank in the TERMINAL bitmap is
    // its index here.
    head.sections[5] = image.append(records);
    return image.finish();
}

std::vector<unsigned char> label_image(const distinct_entries& distinct,
                                       const std::vector<std::string>& lists) {
    const std::vector<list_entry>& entries = distinct.entries;
    // About two thirds full: short probe runs, and always an empty slot.
    const std::uint64_t slots = entries.size() + entries.size() / 2 + 1;
    if (slots > 0xFFFFFFFFULL) {
        throw std::length_error("the entries need more table slots than an image holds");
    }
    // Two words per slot, a tag and an offset into names. Ten entries get 16 slots, and no entries
    // still get one.
    std::vector<std::uint32_t> table(2 * slots, 0);
    std::vector<unsigned char> names;
    for (const list_entry& entry : entries) {
        std::uint64_t hash = HASH_START;
        // Runs from the last byte, so the hash of a.b.c passes through those of c and b.c on the
        // way.
        for (auto c = entry.name.rbegin(); c != entry.name.rend(); ++c) {
            hash = hash_step(hash, static_cast<unsigned char>(*c));
        }
        const std::uint64_t mixed = hash_mix(hash);
        std::uint64_t slot = hash_slot(mixed, slots);
        // A tag of 0 marks a free slot, so this relies on hash_tag giving no entry a 0. The walk
        // wraps at the end of the table and stops because there are more slots than entries.
        while (table[2 * slot] != 0) {
            slot = slot + 1 == slots ? 0 : slot + 1;
        }
        // Leaves room for a record and the longest name, 255 bytes, so each entry's offset and end
        // fit 32 bits.
        if (names.size() > 0xFFFFFFFFULL - 256 - sizeof(std::uint32_t)) {
            throw std::length_error("the entries pass the 4 GB an image holds");
        }
        table[2 * slot] = hash_tag(mixed);
        table[2 * slot + 1] = static_cast<std::uint32_t>(names.size());
        append_u32(names, entry_record(entry.name.size(), entry.effect, entry.list));
        names.insert(names.end(), entry.name.begin(), entry.name.end());
    }
    image_builder image(rule::label, distinct, lists, slots, names.size());
    header& head = image.head();
    head.sections[0] = image.append(table);
    head.sections[1] = image.append(names);
    return image.finish();
}

// Sorts by name and keeps each name once: with its greatest effect, from
// the first list that gave it that.
distinct_entries merge(std::vector<list_entry> entries) {
    // Stability keeps equal names in the order given, and only a strictly greater effect replaces
    // the kept entry. If lists 1 and 2 give a name the same effect, that of list 1 stays, until a
    // list 3 gives a greater one.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const list_entry& a, const list_entry& b) { return a.name < b.name; });
    distinct_entries out;
    for (list_entry& entry : entries) {
        if (!out.entries.empty() && out.entries.back().name == entry.name) {
            if (entry.effect > out.entries.back().effect) {
                out.entries.back() = std::move(entry);
            }
        } else {
            out.entries.push_back(std::move(entry));
        }
    }
    for (const list_entry& entry : out.entries) {
        ++(blocks(entry.effect) ? out.blocking : out.exceptions);
    }
    return out;
}

}  // namespace

std::vector<unsigned char> build_image(std::vector<list_entry> entries,
                                       const std::vector<std::string>& lists, rule r) {
    if (lists.size() > std::size_t{0xFFFF} + 1) {
        throw std::length_error("too many lists for an image");
    }
    for (const list_entry& entry : entries) {
        // A length byte holds it, the matcher compares folded bytes, and a
        // table of children counts them in a byte.
        const std::string& name = entry.name;
        // A byte from 0x80 up is refused whether char is signed or not: a negative value is below
        // the space, a positive one above the tilde.
        if (name.empty() || name.size() > 255 || std::any_of(name.begin(), name.end(), [](char c) {
                return (c >= 'A' && c <= 'Z') || c <= ' ' || c > '~';
            })) {
            throw std::invalid_argument("not a folded entry: '" + name + "'");
        }
        if (entry.list >= lists.size()) {
            throw std::invalid_argument("the entry '" + name + "' names list " +
                                        std::to_string(entry.list) + " of " +
                                        std::to_string(lists.size()));
        }
    }
    if (entries.size() > 0xFFFFFFFFULL) {
        throw std::length_error("too many entries for an image");
    }
    const distinct_entries distinct = merge(std::move(entries));
    return r == rule::substring ? substring_image(distinct, lists) : label_image(distinct, lists);
}

std::vector<unsigned char> build_image(const std::vector<std::string>& names, rule r) {
    std::vector<list_entry> entries;
    entries.reserve(names.size());
    for (const std::string& name : names) {
        entries.push_back({name, effect::block, 0});
    }
    return build_image(std::move(entries), {std::string(BUILT_IN_LIST)}, r);
}
