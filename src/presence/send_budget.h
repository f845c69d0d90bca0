// How often an activity may be sent to Discord.
#pragma once
#include <chrono>
#include <cstddef>
#include <deque>

namespace lumora {

// Discord's developer documentation gives activity updates "a rate limit of
// 5 updates per 20 seconds" (discord.com/developers/docs/game-sdk/activities,
// UpdateActivity, which the client's SET_ACTIVITY command serves).
struct RateLimit {
  std::size_t count = 5;  // 0: no limit (benchmarks of the path alone)
  std::chrono::steady_clock::duration window = std::chrono::seconds(20);
};

// Pure: the sends of the last window, and when the next may go out.
class SendBudget {
 public:
  using Clock = std::chrono::steady_clock;
  explicit SendBudget(RateLimit limit) : limit_(limit) {}

  // The earliest time, at or after now, at which a send keeps to the limit.
  Clock::time_point next_allowed(Clock::time_point now) const;
  // A send went out at.
  void spend(Clock::time_point at);

 private:
  RateLimit limit_;
  std::deque<Clock::time_point> sent_;  // the newest limit_.count sends, oldest first
};

}  // namespace lumora
