/*
 * Decides whether a name is blocked by looking it up in a prebuilt image, under the matching rule
 * its header names. The constructor copies the header out and checks it, and the lookups work out
 * their offsets from that copy. Under the substring rule the name runs, last byte first, through
 * an Aho-Corasick automaton; under the label rule its suffixes are looked up in a hash table. Both
 * ways keep the record of the greatest effect as the decider, and return a count with views into
 * the name and the image.
 */
#include "name_matcher.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace match_image;

[[noreturn]] void unusable(const std::string& what) {
    throw std::runtime_error("The block image is unusable: " + what);
}

// Whether `count` items of `width` bytes from `offset` lie inside `size`.
bool fits(std::uint64_t offset, std::uint64_t count, std::uint64_t width, std::uint64_t size) {
    // Dividing what is left avoids offset + count * width, which could wrap around. With offset 8,
    // width 4 and size 20, 12 / 4 lets 3 items in and refuses a fourth.
    return offset <= size && count <= (size - offset) / width;
}

void check_sections(const header& h) {
    if (h.rule == static_cast<std::uint32_t>(rule::substring)) {
        // A state number has to fit in STATE_MASK, as links between states are kept in those bits
        // of a word. The two ranked bitmaps take one block for each 64 states, rounded up: 65
        // states need 2.
        if (h.count < 1 || h.count > STATE_MASK + std::uint64_t{1} || h.extra >= h.count ||
            !fits(h.sections[0], ROOT_FANOUT, 4, h.size) ||
            !fits(h.sections[1], h.count, STATE_BYTES, h.size) ||
            !fits(h.sections[2], (h.count + 63) / 64, RANK_BLOCK, h.size) ||
            !fits(h.sections[3], h.extra, 4, h.size) ||
            !fits(h.sections[4], (h.count + 63) / 64, RANK_BLOCK, h.size) ||
            !fits(h.sections[5], std::uint64_t{h.entries} + h.exceptions, 4, h.size)) {
            unusable("its automaton runs past its end");
        }
    } else if (h.rule == static_cast<std::uint32_t>(rule::label)) {
        // More slots than entries leaves at least one empty, which is what ends the search in
        // find_entry for a suffix that is not there.
        if (h.count <= std::uint64_t{h.entries} + h.exceptions || h.count > 0xFFFFFFFFULL ||
            !fits(h.sections[0], h.count, 8, h.size) || !fits(h.sections[1], h.extra, 1, h.size)) {
            unusable("its table runs past its end");
        }
    } else {
        unusable("its matching rule " + std::to_string(h.rule) + " is unknown");
    }
}

// The names of the lists: where each starts and ends lies inside the image,
// each after the one before.
void check_list_names(const header& h, const unsigned char* image) {
    // Name i runs from offset i to offset i + 1, so n names need n + 1 offsets. These count from
    // the start of the table, so with 2 lists no name can start before byte 12.
    const std::uint64_t table = (std::uint64_t{h.lists} + 1) * 4;
    if (!fits(h.list_names, h.lists + std::uint64_t{1}, 4, h.size)) {
        unusable("its list names run past its end");
    }
    std::uint64_t previous = table;
    for (std::uint64_t i = 0; i <= h.lists; ++i) {
        std::uint32_t at = 0;
        std::memcpy(&at, image + h.list_names + 4 * i, sizeof at);
        // Equal offsets pass and make an empty name. Rising order keeps end - start in list_name
        // from wrapping.
        if (at < previous || at > h.size - h.list_names) {
            unusable("its list names run past its end");
        }
        previous = at;
    }
}

}  // namespace

name_matcher::name_matcher(std::span<const unsigned char> image) : image_(image.data()) {
    // Has to come first: copying the header from a shorter span would read past its end.
    if (image.size() < sizeof(header)) {
        unusable("it is " + std::to_string(image.size()) + " bytes long");
    }
    std::memcpy(&header_, image.data(), sizeof(header));
    if (header_.magic != MAGIC || header_.version != IMAGE_VERSION) {
        unusable("it is not one this relay reads");
    }
    if (header_.byte_order != ORDER_MARK) {
        unusable("it was made on a machine of another byte order");
    }
    // The section checks below measure against header_.size, so they mean something only once it
    // equals the real length.
    if (header_.size != image.size()) {
        unusable("it says " + std::to_string(header_.size) + " bytes, but has " +
                 std::to_string(image.size()));
    }
    check_sections(header_);
    check_list_names(header_, image_);
}

// Passing false spares the substring rule the lookup of the deciding record and its list, which a
// bare count does not need.
std::size_t name_matcher::count(std::string_view name) const {
    return rule() == rule::substring ? match_substring(name, false).entries
                                     : match_label(name).entries;
}

name_match name_matcher::match(std::string_view name) const {
    return rule() == rule::substring ? match_substring(name, true) : match_label(name);
}

// Copied with memcpy because the offset need not be a multiple of 4.
std::uint32_t name_matcher::load_at(std::uint64_t offset) const {
    std::uint32_t value = 0;
    std::memcpy(&value, image_ + offset, sizeof value);
    return value;
}

std::uint32_t name_matcher::load(std::size_t section, std::uint64_t index) const {
    return load_at(header_.sections[section] + 4 * index);
}

std::string_view name_matcher::list_name(std::uint16_t list) const {
    // The number comes from an entry record, so it is held against the header before it indexes
    // the table.
    if (list >= header_.lists) {
        return {};
    }
    const std::uint32_t start = load_at(header_.list_names + 4 * std::uint64_t{list});
    const std::uint32_t end = load_at(header_.list_names + 4 * (std::uint64_t{list} + 1));
    return {reinterpret_cast<const char*>(image_ + header_.list_names + start), end - start};
}

unsigned char name_matcher::byte_of(std::uint32_t state) const {
    return image_[header_.sections[1] + STATE_BYTES * std::uint64_t{state}];
}

// A state is stored as the byte that leads to it, followed by its word, hence the + 1 and the
// unaligned copy. The word holds the flags and, under STATE_MASK, the failure link.
std::uint32_t name_matcher::word_of(std::uint32_t state) const {
    std::uint32_t word = 0;
    std::memcpy(&word, image_ + header_.sections[1] + STATE_BYTES * std::uint64_t{state} + 1,
                sizeof word);
    return word;
}

// A block is 64 bits of the map, then the count of bits set in all blocks before it. State 70 is
// bit 6 of block 1: the stored count plus the set bits among 0 to 5. For bit 0 the mask is 0 and
// the stored count stands alone.
std::uint64_t name_matcher::rank(std::size_t section, std::uint32_t state) const {
    const unsigned char* block = image_ + header_.sections[section] + RANK_BLOCK * (state / 64);
    std::uint64_t bits = 0;
    std::uint64_t before = 0;
    std::memcpy(&bits, block, sizeof bits);
    std::memcpy(&before, block + sizeof bits, sizeof before);
    const std::uint64_t below = bits & ((std::uint64_t{1} << (state % 64)) - 1);
    return before + static_cast<std::uint64_t>(std::popcount(below));
}

// Records are packed, one for each state marked in bitmap 4, so the rank is the index. For an
// unmarked state it would give another state's record.
std::uint32_t name_matcher::record_of(std::uint32_t state) const {
    return load(5, rank(4, state));
}

// Section 3 starts with one offset for each state marked in bitmap 2; the offsets count from the
// start of the section.
const unsigned char* name_matcher::table_of(std::uint32_t state) const {
    return image_ + header_.sections[3] + load(3, rank(2, state));
}

std::uint32_t name_matcher::child(std::uint32_t state, std::uint32_t word,
                                  unsigned char byte) const {
    // A state with a single child has it stored right behind itself, so no table is needed. State
    // 0 is the root and no state's child, which frees 0 to mean none.
    if ((word & BRANCHING) == 0) {
        return byte_of(state + 1) == byte ? state + 1 : 0;
    }
    const unsigned char* table = table_of(state);
    const unsigned n = table[0];
    // The table is a count n, n bytes in ascending order, then n state numbers in the same order.
    // The order lets the scan stop at the first greater byte.
    for (unsigned i = 0; i < n && table[1 + i] <= byte; ++i) {
        if (table[1 + i] == byte) {
            std::uint32_t found = 0;
            std::memcpy(&found, table + 1 + n + 4 * i, sizeof found);
            return found;
        }
    }
    return 0;
}

// Without a child on the byte, the failure link leads to the longest shorter match that may still
// go on. The root ends the loop, since its table answers for every byte, with 0 where nothing
// starts.
std::uint32_t name_matcher::step(std::uint32_t state, unsigned char byte) const {
    for (;;) {
        if (state == 0) {
            return load(0, byte);
        }
        const std::uint32_t word = word_of(state);
        if ((word & HAS_CHILDREN) != 0) {
            if (const std::uint32_t next = child(state, word, byte)) {
                return next;
            }
        }
        state = word & STATE_MASK;
    }
}

name_match name_matcher::match_substring(std::string_view name, bool with_entry) const {
    // Terminal states found; each stands for one distinct entry. Those that
    // do more than block are few: only they need their records to decide.
    std::vector<std::uint32_t> found;
    std::vector<ending> overrides;
    ending first{0, 0};
    std::uint32_t state = 0;
    // Reading backwards makes i the start of whatever entry ends its path here. In
    // "ads.example.com" the entry "example" is complete at i = 4, and its length of 7 gives back
    // the text.
    for (std::size_t i = name.size(); i-- > 0;) {
        state = step(state, fold_case(static_cast<unsigned char>(name[i])));
        // One position can complete several entries: with "ads" and "ad", reading "ads" backwards
        // reaches the first, and its failure link the second. Longer ones come first, so `first`
        // is the longest of those that start last.
        for (std::uint32_t at = state; at != 0;) {
            const std::uint32_t word = word_of(at);
            if ((word & TERMINAL) != 0) {
                if (found.empty()) {
                    first = {at, i};
                    // Most often its record names the entry: fetched while the walk goes on.
                    if (with_entry) {
                        __builtin_prefetch(image_ + header_.sections[4] + RANK_BLOCK * (at / 64));
                    }
                }
                found.push_back(at);
                if ((word & OVERRIDE) != 0) {
                    overrides.push_back({at, i});
                }
            }
            at = (word & CHAIN_OUTPUT) != 0 ? word & STATE_MASK : 0;
        }
    }
    if (found.empty()) {
        return {};
    }
    effect greatest = effect::block;
    ending decider = first;
    std::vector<std::uint32_t> excepted;  // exceptions that an important entry beats
    for (const ending& o : overrides) {
        const effect e = record_effect(record_of(o.state));
        // Strictly greater, so among equal effects the one met first stays: the last start, then
        // the longest.
        if (e > greatest) {
            greatest = e;
            decider = o;
        }
        if (e == effect::exception) {
            excepted.push_back(o.state);
        }
    }
    // An entry that occurs twice in the name was pushed twice, so states are sorted and counted
    // once.
    const auto distinct = [](std::vector<std::uint32_t>& states) {
        std::sort(states.begin(), states.end());
        return static_cast<std::size_t>(std::unique(states.begin(), states.end()) - states.begin());
    };
    name_match decided;
    if (blocks(greatest)) {
        // Exceptions are in `found` too and do not block. With A found twice, B important and C an
        // exception, that is 3 distinct less 1, so 2.
        decided.entries = distinct(found) - distinct(excepted);
    }
    if (with_entry) {
        const std::uint32_t record = record_of(decider.state);
        decided.entry = name.substr(decider.start, record_length(record));
        decided.list = list_name(record_list(record));
    }
    return decided;
}

std::optional<std::uint32_t> name_matcher::find_entry(std::uint64_t mixed,
                                                      std::string_view suffix) const {
    const std::uint32_t tag = hash_tag(mixed);
    const unsigned char* names = image_ + header_.sections[1];
    // Linear probing that wraps at the last slot. A slot is two words, a tag and the offset of a
    // record; tag 0 marks it empty.
    for (std::uint64_t slot = hash_slot(mixed, header_.count);;
         slot = slot + 1 == header_.count ? 0 : slot + 1) {
        const std::uint32_t held = load(0, 2 * slot);
        if (held == 0) {
            return std::nullopt;
        }
        if (held != tag) {
            continue;
        }
        const unsigned char* record = names + load(0, 2 * slot + 1);
        std::uint32_t kept = 0;
        std::memcpy(&kept, record, sizeof kept);
        const unsigned char* entry = record + sizeof kept;
        // Equal tags may still belong to different texts, so the text decides. Length is compared
        // first because std::equal reads suffix.size() bytes of the entry.
        if (record_length(kept) == suffix.size() &&
            std::equal(suffix.begin(), suffix.end(), entry, [](char c, unsigned char e) {
                return fold_case(static_cast<unsigned char>(c)) == e;
            })) {
            return kept;
        }
    }
}

name_match name_matcher::match_label(std::string_view name) const {
    // Each suffix that starts at a label boundary is probed once; distinct
    // suffixes are distinct entries. The slots of a batch of suffixes are
    // fetched together, so that their cache misses overlap.
    constexpr std::size_t BATCH = 16;
    std::array<std::pair<std::uint64_t, std::size_t>, BATCH> batch{};  // hash, suffix start
    std::size_t waiting = 0;
    std::size_t blocking = 0;
    std::optional<std::uint32_t> decider;  // the record of the entry that decides
    std::size_t decider_start = 0;
    const auto probe = [&] {
        for (std::size_t i = 0; i < waiting; ++i) {
            const std::size_t start = batch[i].second;
            const std::optional<std::uint32_t> record =
                find_entry(batch[i].first, name.substr(start));
            if (!record) {
                continue;
            }
            blocking += blocks(record_effect(*record)) ? 1 : 0;
            // Batches are filled from the shortest suffix up, so on equal effects the entry that
            // starts last stays.
            if (!decider || record_effect(*record) > record_effect(*decider)) {
                decider = record;
                decider_start = start;
            }
        }
        waiting = 0;
    };
    std::uint64_t hash = HASH_START;
    for (std::size_t i = name.size(); i-- > 0;) {
        // Hashing from the end extends one running hash to each longer suffix. "a.bc.de" is probed
        // as "de", "bc.de" and "a.bc.de", at 5, 2 and 0. The mixed value is kept apart so that the
        // running one can go on.
        hash = hash_step(hash, fold_case(static_cast<unsigned char>(name[i])));
        if (i == 0 || name[i - 1] == '.') {
            const std::uint64_t mixed = hash_mix(hash);
            __builtin_prefetch(image_ + header_.sections[0] + 8 * hash_slot(mixed, header_.count));
            batch[waiting++] = {mixed, i};
            // Probing here empties the full array before the next suffix would be written past it.
            if (waiting == BATCH) {
                probe();
            }
        }
    }
    // The rest of the last batch: of 18 suffixes, 2 are still waiting here.
    probe();
    if (!decider) {
        return {};
    }
    return {blocks(record_effect(*decider)) ? blocking : 0, name.substr(decider_start),
            list_name(record_list(*decider))};
}
