/*
 * Lets one line through a period and counts the others in _held; take_held() hands that count over
 * and starts the next period.
 */
#include "rate_limit.hpp"

bool rate_limit::admit(clock::time_point now) {
    // While a count is held, a line is counted even after the period, until take_held() has
    // cleared it.
    if (_held == 0 && (!_next || now >= *_next)) {
        _next = now + _period;
        return true;
    }
    ++_held;
    return false;
}

std::uint64_t rate_limit::take_held(clock::time_point now) {
    if (_held == 0 || now < *_next) {
        return 0;
    }
    _next = now + _period;
    const std::uint64_t held = _held;
    _held = 0;
    return held;
}

std::optional<rate_limit::clock::time_point> rate_limit::due() const {
    return _held == 0 ? std::nullopt : _next;
}
