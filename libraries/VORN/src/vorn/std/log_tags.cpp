// The tag table, the 21 built-in tags and the small text helpers they use.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <string_view>

#include "logging_internal.hpp"

namespace vorn::logging {

namespace {

// Names shorter than two characters read the missing ones as zero.
std::uint64_t slotOf(std::string_view name) {
    const std::int64_t c0 = name.empty() ? 0 : static_cast<std::int8_t>(name[0]);
    const std::int64_t c1 = name.size() < 2 ? 0 : static_cast<std::int8_t>(name[1]);
    return static_cast<std::uint64_t>(3 * c1 - c0 - 100);
}

const tag& noTag() {
    static const tag none;
    return none;
}

void reportOutOfBounds() {
    std::fputs("Tag out of bounds", stderr);
}

// The breakdown only changes with the whole second, so each thread keeps the
// last one; every call still reads the clock.
const std::tm& localNow() {
    [[maybe_unused]] static const bool zoneRead = (tzset(), true);
    thread_local std::time_t cachedSecond = std::numeric_limits<std::time_t>::min();
    thread_local std::tm cached{};
    const std::time_t now = std::time(nullptr);
    if (now != cachedSecond) {
        localtime_r(&now, &cached);
        cachedSecond = now;
    }
    return cached;
}

std::string twoDigits(int value) {
    return ensureHasDigits(value, 2);
}

std::string isoDate(const std::tm& t) {
    return std::to_string(t.tm_year + 1900) + '-' + twoDigits(t.tm_mon + 1) + '-' +
           twoDigits(t.tm_mday);
}

std::string clockTime(const std::tm& t) {
    return twoDigits(t.tm_hour) + ':' + twoDigits(t.tm_min) + ':' + twoDigits(t.tm_sec);
}

template <typename Unit>
std::string sinceEpoch() {
    const auto elapsed = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<Unit>(elapsed).count());
}

}  // namespace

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
        reportOutOfBounds();
        return;
    }
    auto& held = tags[slot];
    if (!held.tag.empty()) {
        const std::string message = "Tag not empty! " + held.tag + "!!!\n";
        std::fwrite(message.data(), 1, message.size(), stderr);
    }
    held = t;
}

const vorn::logging::tag& tag_map::operator[](const std::string& name) const {
    if (name.empty()) {
        return noTag();
    }
    const std::uint64_t slot = slotOf(name);
    if (slot >= size) {
        reportOutOfBounds();
        return noTag();
    }
    return tags[slot];
}

std::string ensureHasDigits(int current, int digits) {
    std::string text = std::to_string(current);
    if (text.size() < static_cast<std::size_t>(std::max(digits, 0))) {
        text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
    }
    return text;
}

std::string filename(const std::string& path) {
    return std::string(detail::shownFileName(path));
}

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

std::string_view shownFileName(std::string_view path) {
    return loggingFormat.printFullFileName ? path : path.substr(path.rfind('/') + 1);
}

std::vector<tag> builtinTags() {
    using P = const tag_func_param&;
    return {
        {"YEAR", [](P) { return std::to_string(localNow().tm_year + 1900); }},
        {"MONTH", [](P) { return twoDigits(localNow().tm_mon + 1); }},
        {"DAY", [](P) { return twoDigits(localNow().tm_mday); }},
        {"HOUR", [](P) { return twoDigits(localNow().tm_hour); }},
        {"MINUTE", [](P) { return twoDigits(localNow().tm_min); }},
        {"SECOND", [](P) { return twoDigits(localNow().tm_sec); }},
        {"MS", [](P) { return sinceEpoch<std::chrono::milliseconds>(); }},
        {"NS", [](P) { return sinceEpoch<std::chrono::nanoseconds>(); }},
        {"ISO_YEAR", [](P) { return isoDate(localNow()); }},
        {"TIME", [](P) { return clockTime(localNow()); }},
        {"FULL_TIME",
         [](P) {
             const std::tm& now = localNow();
             return isoDate(now) + ' ' + clockTime(now);
         }},
        {"LF", [](P p) { return loggingFormat.levelColors[p.level]; }},
        {"ER", [](P) { return loggingFormat.levelColors[ERROR]; }},
        {"CNR",
         [](P p) { return p.level > WARN ? loggingFormat.levelColors[ERROR] : std::string(); }},
        {"RC", [](P) { return std::string("\x1b[0m"); }},
        {"LOG_LEVEL", [](P p) { return loggingFormat.levelNames[p.level]; }},
        {"THREAD_NAME",
         [](P) {
             const auto found = loggingThreadNames.find(std::this_thread::get_id());
             return found == loggingThreadNames.end() ? std::string("UNKNOWN") : found->second;
         }},
        {"FILE", [](P p) { return p.file; }},
        {"LINE", [](P p) { return p.line; }},
        {"RAW_STR", [](P p) { return p.raw_string; }},
        {"STR", [](P p) { return p.formatted_string; }},
    };
}

}  // namespace detail

}  // namespace vorn::logging
