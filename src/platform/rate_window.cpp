#include "platform/rate_window.h"

#include <algorithm>

namespace lumora {

RateWindow::Clock::time_point RateWindow::next_allowed(Clock::time_point now) const {
  if (limit_ == 0 || events_.size() < limit_) return now;
  // The oldest of the last limit_ events must have left the period.
  return std::max(now, events_.front() + period_);
}

void RateWindow::record(Clock::time_point at) {
  if (limit_ == 0) return;
  events_.push_back(at);
  while (events_.size() > limit_) events_.pop_front();
}

bool RateWindow::take(Clock::time_point now) {
  if (!allows(now)) return false;
  record(now);
  return true;
}

}  // namespace lumora
