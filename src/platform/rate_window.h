// The one "at most N per period" rule.
#pragma once
#include <chrono>
#include <cstddef>
#include <deque>

namespace lumora {

// Pure: at most limit events within any period. A limit of 0 is no limit.
class RateWindow {
 public:
  using Clock = std::chrono::steady_clock;
  RateWindow(std::size_t limit, Clock::duration period) : limit_(limit), period_(period) {}

  // The earliest time, at or after now, at which one more event keeps to the limit.
  Clock::time_point next_allowed(Clock::time_point now) const;
  bool allows(Clock::time_point now) const { return next_allowed(now) <= now; }
  // An event happened at.
  void record(Clock::time_point at);
  // Records an event at now when the limit allows it; whether it did.
  bool take(Clock::time_point now);

 private:
  std::size_t limit_;
  Clock::duration period_;
  std::deque<Clock::time_point> events_;  // the newest limit_ events, oldest first
};

}  // namespace lumora
