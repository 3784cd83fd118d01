#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

// At most one line a period: the first line is written, those that follow
// within the period are only counted, and the count is written as one line
// once the period is over, which starts the next period.
//
//   t=0 line   t=0.2 held  t=0.7 held  t=1.0 "2 more"  t=1.4 held  t=2.0 "1 more"
class rate_limit {
  public:
    using clock = std::chrono::steady_clock;

    explicit rate_limit(clock::duration period) : _period(period) {}

    // Whether the line may be written now; when not, it is counted.
    bool admit(clock::time_point now);
    // The lines counted since the last one written, once the period is over
    // (the count starts again); 0 until then.
    std::uint64_t take_held(clock::time_point now);
    // When take_held will have a count to give, while lines are held.
    std::optional<clock::time_point> due() const;

  private:
    clock::duration _period;
    std::optional<clock::time_point> _next;  // when the next line may be written
    std::uint64_t _held = 0;
};
