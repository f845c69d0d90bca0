/*
 * Checks a sliding-window limiter on made-up time points, so no test sleeps or reads a clock.
 * record() counts an event even past the limit, allows() and next_allowed() answer for a given
 * moment, and take() asks and counts in one step. An event stops counting exactly one period after
 * it happened.
 */
#include "platform/rate_window.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumora {
namespace {

using namespace std::chrono_literals;
using Clock = RateWindow::Clock;

TEST(RateWindow, AllowsFiveInAnyTwentySeconds) {
  const auto t0 = Clock::time_point{} + 1000s;
  struct Case {
    const char* name;
    std::vector<std::chrono::milliseconds> sends;  // after t0
    std::chrono::milliseconds asked;               // after t0
    std::chrono::milliseconds allowed;             // after t0
  } cases[] = {
      {"nothing sent yet", {}, 0ms, 0ms},
      {"four sent: a fifth at once", {0ms, 1ms, 2ms, 3ms}, 4ms, 4ms},
      {"five in a burst: the sixth when the first leaves the window", {0ms, 1ms, 2ms, 3ms, 4ms}, 5ms, 20000ms},
      {"five spread out: the sixth twenty seconds after the first",
       {0ms, 5000ms, 10000ms, 15000ms, 19000ms},
       19500ms,
       20000ms},
      {"the window has passed", {0ms, 1ms, 2ms, 3ms, 4ms}, 20000ms, 20000ms},
      {"only the last five count", {0ms, 1ms, 10000ms, 10001ms, 10002ms, 10003ms, 10004ms}, 10005ms, 30000ms},
      {"long after", {0ms, 1ms, 2ms, 3ms, 4ms}, 60000ms, 60000ms},
  };
  // The two answers must agree: allows() says yes exactly when the moment asked is itself the next
  // allowed one. In the row with seven sends the last five begin at 10000 ms, so the next is due
  // at 10000 + 20000 = 30000 ms.
  for (const auto& c : cases) {
    RateWindow budget{5, 20s};
    for (auto at : c.sends) budget.record(t0 + at);
    EXPECT_EQ(budget.allows(t0 + c.asked), c.allowed == c.asked) << c.name;
    EXPECT_EQ(budget.next_allowed(t0 + c.asked), t0 + c.allowed) << c.name;
  }
}

TEST(RateWindow, ALimitOfZeroMeansNoLimit) {
  RateWindow budget{0, 20s};
  const auto t0 = Clock::time_point{} + 1000s;
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(budget.take(t0));
  EXPECT_EQ(budget.next_allowed(t0), t0);
}

TEST(RateWindow, TakeCountsOnlyWhatItAllows) {
  // A flood that is refused must not push the window on: the next event is
  // allowed a period after the last one that went through.
  RateWindow window{2, 10s};
  const auto t0 = Clock::time_point{} + 1000s;
  EXPECT_TRUE(window.take(t0));
  EXPECT_TRUE(window.take(t0 + 1s));
  // These eight refusals leave no trace. At 10 s the event of t0 has left the window and one place
  // is free; taking it fills the window until the event of 1 s leaves at 11 s.
  for (auto at = 2s; at < 10s; at += 1s) EXPECT_FALSE(window.take(t0 + at));
  EXPECT_TRUE(window.take(t0 + 10s));
  EXPECT_FALSE(window.take(t0 + 10s));
  EXPECT_TRUE(window.take(t0 + 11s));
}

}  // namespace
}  // namespace lumora
