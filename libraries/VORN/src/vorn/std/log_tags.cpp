// The tag table, the 21 built-in tags and the small text helpers they use.
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <string_view>

#include "logging_internal.hpp"

namespace vorn::logging {

namespace {

// Names shorter than two characters read the missing ones as zero.
std::uint64_t slotOf(std::string_view name) {
    // Only the first two characters count: TIME has 'T' = 84 and 'I' = 73, so its slot is 219 - 84
    // - 100 = 35. The int8_t casts give bytes from 0x80 up the same negative value whether or not
    // char is signed. A negative result wraps to a huge number, which the comparisons with the
    // table size turn away.
    const std::int64_t c0 = name.empty() ? 0 : static_cast<std::int8_t>(name[0]);
    const std::int64_t c1 = name.size() < 2 ? 0 : static_cast<std::int8_t>(name[1]);
    return static_cast<std::uint64_t>(3 * c1 - c0 - 100);
}

// One object for the whole program, so the lookups can return a reference or pointer to it that
// stays valid.
const tag& noTag() {
    static const tag none;
    return none;
}

// Appends what ensureHasDigits(value, 2) gives, without a temporary string.
void appendTwoDigits(std::string& out, int value) {
    // 5 becomes "05" and 12 stays "12"; a negative value gets no zero.
    if (value >= 0 && value < 10) {
        out += '0';
    }
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// The local time of one second: broken down, and as the TIME tag shows it.
struct local_second {
    std::tm fields{};
    std::string clock;  // two-digit hour, ":", minute, ":", second
};

// It only changes with the whole second, so each thread keeps the last one;
// every call still reads the clock.
const local_second& localNow() {
    // localtime_r is not required to read the time zone itself, so tzset runs once, before the
    // first conversion in any thread.
    [[maybe_unused]] static const bool zoneRead = (tzset(), true);
    thread_local std::time_t cachedSecond = std::numeric_limits<std::time_t>::min();
    thread_local local_second cached;
    const std::time_t now = std::time(nullptr);
    if (now != cachedSecond) {
        localtime_r(&now, &cached.fields);
        cached.clock.clear();
        appendTwoDigits(cached.clock, cached.fields.tm_hour);
        cached.clock += ':';
        appendTwoDigits(cached.clock, cached.fields.tm_min);
        cached.clock += ':';
        appendTwoDigits(cached.clock, cached.fields.tm_sec);
        // Set last, so that if an append throws, the half-built clock text is not taken for a
        // finished one and the next call builds it again.
        cachedSecond = now;
    }
    return cached;
}

}  // namespace

// Two passes: the first finds the highest slot, which fixes the table size for good, and the
// second fills it. The built-in tags reach slot 85 with FULL_TIME, so they need 86 entries.
tag_map::tag_map(const std::vector<vorn::logging::tag>& list) {
    std::uint64_t largest = 0;
    for (const auto& t : list) {
        largest = std::max(largest, hash(t));
    }
    size = largest + 1;
    tags = std::make_unique<vorn::logging::tag[]>(size);
    for (const auto& t : list) {
        insert(t);
    }
}

// Each map owns its array, so a copy gets one of its own. Both initializers read other.size, which
// makes them independent of the order in which the members are declared.
tag_map::tag_map(const tag_map& other)
    : tags(std::make_unique<vorn::logging::tag[]>(other.size)), size(other.size) {
    std::copy(other.tags.get(), other.tags.get() + size, tags.get());
}

std::uint64_t tag_map::hash(const vorn::logging::tag& t) {
    return slotOf(t.tag);
}

void tag_map::insert(const vorn::logging::tag& t) {
    const std::uint64_t slot = hash(t);
    // The table never grows: a tag beyond it is not stored.
    if (slot >= size) {
        detail::reportTagOutOfBounds();
        return;
    }
    auto& held = tags[slot];
    if (!held.tag.empty()) {
        const std::string message = "Tag not empty! " + held.tag + "!!!\n";
        std::fwrite(message.data(), 1, message.size(), stderr);
    }
    // When two tags share a slot the later one wins, after the message above.
    held = t;
}

const vorn::logging::tag& tag_map::operator[](const std::string& name) const {
    return find(name);
}

// Unlike at, never returns null: a slot beyond the table is reported and answered with the empty
// tag.
const vorn::logging::tag& tag_map::find(std::string_view name) const {
    const vorn::logging::tag* found = at(name);
    if (found == nullptr) {
        detail::reportTagOutOfBounds();
        return noTag();
    }
    return *found;
}

// Names are not compared: the result is whatever the slot holds, which may be an unfilled entry or
// a tag that shares only the first two characters. Null means that the slot lies beyond the table.
const vorn::logging::tag* tag_map::at(std::string_view name) const {
    // An empty name would hash to -100 and count as out of bounds; it gets the empty tag without a
    // report instead.
    if (name.empty()) {
        return &noTag();
    }
    const std::uint64_t slot = slotOf(name);
    return slot < size ? &tags[slot] : nullptr;
}

std::string ensureHasDigits(int current, int digits) {
    std::string text = std::to_string(current);
    // The max keeps a negative `digits` from turning into a huge unsigned width. With 3 digits, 7
    // becomes "007"; longer numbers are not cut.
    if (text.size() < static_cast<std::size_t>(std::max(digits, 0))) {
        text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
    }
    return text;
}

std::string filename(const std::string& path) {
    return std::string(detail::shownFileName(path));
}

// Drops everything from an escape byte through the next 'm', so "\x1b[91mERR\x1b[0m" leaves "ERR".
// An escape with no 'm' behind it takes the rest of the text with it.
std::string stripANSI(const std::string& str) {
    std::string plain;
    plain.reserve(str.size());
    std::string::size_type pos = 0;
    while (pos < str.size()) {
        const auto escape = str.find('\x1b', pos);
        plain.append(str, pos, escape - pos);
        if (escape == std::string::npos) {
            break;
        }
        const auto end = str.find('m', escape);
        pos = end == std::string::npos ? str.size() : end + 1;
    }
    return plain;
}

namespace detail {

void reportTagOutOfBounds() {
    std::fputs("Tag out of bounds", stderr);
}

// The result is a view into `path` and must not outlive it. "src/a.cpp" gives "a.cpp" unless full
// names are switched on.
std::string_view shownFileName(std::string_view path) {
    if (loggingFormat.printFullFileName) {
        return path;
    }
    const void* slash = ::memrchr(path.data(), '/', path.size());
    return slash == nullptr ? path : path.substr(static_cast<const char*>(slash) - path.data() + 1);
}

namespace {

using P = const tag_func_param&;

void appendYear(P, std::string& out) {
    out += std::to_string(localNow().fields.tm_year + 1900);
}

// The field is picked at compile time. The offset is for tm_mon, which counts from 0: March is 2
// and shows as "03".
template <int std::tm::*field, int offset = 0>
void appendField(P, std::string& out) {
    appendTwoDigits(out, localNow().fields.*field + offset);
}

// Reads the clock itself, since localNow only resolves whole seconds.
template <typename Unit>
void appendSinceEpoch(P, std::string& out) {
    const auto elapsed = std::chrono::system_clock::now().time_since_epoch();
    out += std::to_string(std::chrono::duration_cast<Unit>(elapsed).count());
}

void appendIsoDate(const std::tm& t, std::string& out) {
    out += std::to_string(t.tm_year + 1900);
    out += '-';
    appendTwoDigits(out, t.tm_mon + 1);
    out += '-';
    appendTwoDigits(out, t.tm_mday);
}

void appendFullTime(P, std::string& out) {
    // One reading serves both halves, so the date and the time belong to the same second even at
    // midnight.
    const local_second& now = localNow();
    appendIsoDate(now.fields, out);
    out += ' ';
    out += now.clock;
}

void appendThreadName(P, std::string& out) {
    // Takes no lock, so expansion must run under the logging mutex that setThreadName holds while
    // writing. find, unlike operator[], adds no entry for an unnamed thread.
    const auto found = loggingThreadNames.find(std::this_thread::get_id());
    out += found == loggingThreadNames.end() ? std::string_view("UNKNOWN")
                                             : std::string_view(found->second);
}

// Empty for a level outside the table, which only a direct expansion can pass.
std::string_view levelEntry(const std::array<std::string, LOG_LEVEL_COUNT>& table,
                            log_level level) {
    return knownLevel(level) ? std::string_view(table[level]) : std::string_view();
}

constexpr std::string_view RESET = "\x1b[0m";

void appendReset(P, std::string& out) {
    out += RESET;
}

using appender = void (*)(P, std::string&);

// A built-in tag: its string-returning form is made from its appending one.
tag builtin(const char* name, appender appendOutput) {
    return {name,
            [appendOutput](P p) {
                std::string out;
                appendOutput(p, out);
                return out;
            },
            appendOutput};
}

}  // namespace

// Recognises the reset tag by its appending function, not its name. Its text depends on neither
// the call nor the settings, whereas the colour tags read loggingFormat each time they are
// expanded.
std::optional<std::string_view> constantOutput(const tag& t) {
    return t.append == appendReset ? std::optional(RESET) : std::nullopt;
}

// The two leading characters of these names give 21 different slots, from 13 for RAW_STR to 85 for
// FULL_TIME, so their order does not matter. A tag added here needs a free slot of its own, or it
// replaces an earlier one.
std::vector<tag> builtinTags() {
    return {
        builtin("YEAR", appendYear),
        builtin("MONTH", appendField<&std::tm::tm_mon, 1>),
        builtin("DAY", appendField<&std::tm::tm_mday>),
        builtin("HOUR", appendField<&std::tm::tm_hour>),
        builtin("MINUTE", appendField<&std::tm::tm_min>),
        builtin("SECOND", appendField<&std::tm::tm_sec>),
        builtin("MS", appendSinceEpoch<std::chrono::milliseconds>),
        builtin("NS", appendSinceEpoch<std::chrono::nanoseconds>),
        builtin("ISO_YEAR", [](P, std::string& out) { appendIsoDate(localNow().fields, out); }),
        builtin("TIME", [](P, std::string& out) { out += localNow().clock; }),
        builtin("FULL_TIME", appendFullTime),
        builtin(
            "LF",
            [](P p, std::string& out) { out += levelEntry(loggingFormat.levelColors, p.level); }),
        builtin("ER", [](P, std::string& out) { out += loggingFormat.levelColors[ERROR]; }),
        builtin("CNR",
                [](P p, std::string& out) {
                    // Holds for ERROR and FATAL, and both take the ERROR colour; up to WARN
                    // nothing is added and the text keeps the colour in force.
                    if (p.level > WARN) {
                        out += loggingFormat.levelColors[ERROR];
                    }
                }),
        builtin("RC", appendReset),
        builtin(
            "LOG_LEVEL",
            [](P p, std::string& out) { out += levelEntry(loggingFormat.levelNames, p.level); }),
        builtin("THREAD_NAME", appendThreadName),
        builtin("FILE", [](P p, std::string& out) { out += p.file; }),
        builtin("LINE", [](P p, std::string& out) { out += p.line; }),
        builtin("RAW_STR", [](P p, std::string& out) { out += p.raw_string; }),
        builtin("STR", [](P p, std::string& out) { out += p.formatted_string; }),
    };
}

}  // namespace detail

}  // namespace vorn::logging
