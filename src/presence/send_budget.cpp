#include "presence/send_budget.h"

#include <algorithm>

namespace lumora {

SendBudget::Clock::time_point SendBudget::next_allowed(Clock::time_point now) const {
  if (limit_.count == 0 || sent_.size() < limit_.count) return now;
  // The oldest of the last count sends must have left the window.
  return std::max(now, sent_.front() + limit_.window);
}

void SendBudget::spend(Clock::time_point at) {
  if (limit_.count == 0) return;
  sent_.push_back(at);
  while (sent_.size() > limit_.count) sent_.pop_front();
}

}  // namespace lumora
