/*
 * Detects a forwarding loop by sending queries under a random name and watching whether they come
 * back. due() makes the next probe when its time has come, returned() recognises one among
 * incoming queries and enters the loop state, and settle() leaves that state once a probe has
 * stayed away for its full wait. next_time() tells when there is something to do again. All of
 * them work on the time of the last probe and on whether it came back.
 */
#include "loop_probe.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "name_text.hpp"
#include "tavrin_dns/constants.hpp"

namespace {

// RFC 1035 4.1.1: a recursive query, its flags RD alone.
constexpr unsigned char FLAGS_RD = 0x01;

void append_label(std::vector<unsigned char>& out, std::string_view label) {
    out.push_back(static_cast<unsigned char>(label.size()));
    out.insert(out.end(), label.begin(), label.end());
}

}  // namespace

loop_probe::loop_probe() : _random(std::random_device{}()) {}

// Builds header, name, type and class in wire order. The random label is padded to 16 hex digits,
// so with its length byte it takes 17 bytes.
loop_probe::probe loop_probe::make() {
    probe p;
    const std::uint64_t label = _random();
    const auto id = static_cast<std::uint16_t>(_random());
    p.query = {static_cast<unsigned char>(id >> 8), static_cast<unsigned char>(id), FLAGS_RD, 0,
               0, 1, 0, 0, 0, 0, 0, 0};
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(label));
    append_label(p.query, hex);
    // Appends one label per turn: "a.b" gives "a", then "b", where no dot is left and the rest
    // becomes empty.
    for (std::string_view rest = PROBE_SUFFIX; !rest.empty();) {
        const std::size_t dot = rest.find('.');
        append_label(p.query, rest.substr(0, dot));
        rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
    }
    p.query.push_back(0);
    p.name_end = p.query.size();
    p.query.insert(p.query.end(), {0, TYPE_A, 0, CLASS_IN});
    return p;
}

std::optional<std::span<const unsigned char>> loop_probe::due(clock::time_point now) {
    if (_sent) {
        const clock::duration every = _in_loop ? EVERY_IN_A_LOOP : EVERY;
        // Outside a loop, time alone is not enough: something must also have been forwarded since
        // the last probe.
        if (now < *_sent + every || (!_in_loop && !_forwarded_since)) {
            return std::nullopt;
        }
    }
    // The earlier probe is kept, so that its late return is still recognised after the new one is
    // sent. The span returned below points into _current and holds until the next probe replaces
    // it.
    _previous = std::move(_current);
    _current = make();
    _sent = now;
    _back = false;
    _forwarded_since = false;
    return std::span<const unsigned char>(_current.query);
}

std::optional<loop_probe::clock::time_point> loop_probe::next_time() const {
    if (!_sent) {
        return clock::now();
    }
    // While a probe is still out, the end of its wait comes first, as settle() can do nothing
    // before then.
    if (!_back && *_sent + PROBE_WAIT > clock::now()) {
        return *_sent + PROBE_WAIT;
    }
    if (_in_loop) {
        return *_sent + EVERY_IN_A_LOOP;
    }
    return _forwarded_since ? std::optional(*_sent + EVERY) : std::nullopt;
}

loop_probe::change loop_probe::settle(clock::time_point now) {
    if (!_sent || _back || now < *_sent + PROBE_WAIT || !_in_loop) {
        return change::none;
    }
    _in_loop = false;
    return change::loop_over;
}

bool loop_probe::is(const probe& p, const message_view& query) const {
    const auto& asked = query.first_question();
    // A probe not made yet is empty and matches nothing. The ID is left out of the comparison,
    // which starts past the header.
    if (p.query.empty() || !asked || asked->end != p.query.size()) {
        return false;
    }
    // The name without regard to letter case, as a resolver may change it
    // (RFC 4343); QTYPE and QCLASS as they are.
    const auto name_end = static_cast<std::ptrdiff_t>(p.name_end);
    return std::equal(p.query.begin() + DNS_HEADER_END, p.query.begin() + name_end,
                      query.data() + DNS_HEADER_END,
                      [](unsigned char a, unsigned char b) { return fold_case(a) == fold_case(b); }) &&
           std::equal(p.query.begin() + name_end, p.query.end(), query.data() + name_end);
}

bool loop_probe::returned(const message_view& query, change& changed) {
    changed = change::none;
    if (is(_current, query)) {
        // Only the current probe's return sets _back. A late previous one still proves a loop, but
        // settle() goes on waiting for the current.
        _back = true;
    } else if (!is(_previous, query)) {
        return false;
    }
    if (!_in_loop) {
        _in_loop = true;
        changed = change::loop_found;
    }
    return true;
}
