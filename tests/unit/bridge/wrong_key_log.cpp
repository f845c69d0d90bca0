// The wrong-key lines and their coalescing, on a clock the test moves.
#include "bridge/wrong_key_log.h"

#include <gtest/gtest.h>

namespace lumora::bridge {
namespace {

using namespace std::chrono_literals;
using Clock = WrongKeyLog::Clock;

// Control bytes, DEL and the backslash become \x and two hex digits. Escaping the backslash keeps
// a name that spells out \x0a distinct from one with a real newline. Names are cut at 200
// characters, so 201 gives 200 and three dots.
TEST(WrongKeyLog, LineNamesTheCommandOnOneLine) {
  const struct {
    std::string cmd, shown;
  } cases[] = {
      {"clear_presence", "clear_presence"},
      {"a\nb\\c\x7f", "a\\x0ab\\x5cc\\x7f"},
      {"a\r\x1b[31m", "a\\x0d\\x1b[31m"},
      {"plugin:opener|open_url \"x\"", "plugin:opener|open_url \"x\""},
      {std::string(201, 'x'), std::string(200, 'x') + "..."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wrong_key_line(c.cmd),
              "lumora: dropped a call to command \"" + c.shown + "\": it carried a wrong invoke key\n");
}

TEST(WrongKeyLog, CountLine) {
  EXPECT_EQ(wrong_key_count_line(1), "lumora: dropped 1 more call with a wrong invoke key\n");
  EXPECT_EQ(wrong_key_count_line(37), "lumora: dropped 37 more calls with a wrong invoke key\n");
}

// Each step: a drop of cmd (or a flush when cmd is empty) at t ms, and the
// line it writes ("" for none).
struct Step {
  int at_ms;
  std::string cmd;
  std::string line;
};

// Runs the steps on a fresh log, so a script starts with no line written and nothing pending. No
// real time passes: each step hands the log its own time.
void play(const std::vector<Step>& steps) {
  WrongKeyLog log;
  const Clock::time_point t0{};
  for (const auto& s : steps) {
    SCOPED_TRACE(std::to_string(s.at_ms) + " ms " + (s.cmd.empty() ? "flush" : s.cmd));
    auto now = t0 + std::chrono::milliseconds(s.at_ms);
    auto line = s.cmd.empty() ? log.flush(now) : log.dropped(s.cmd, now);
    EXPECT_EQ(line.value_or(""), s.line);
  }
}

const std::string named_a = "lumora: dropped a call to command \"a\": it carried a wrong invoke key\n";
const std::string named_b = "lumora: dropped a call to command \"b\": it carried a wrong invoke key\n";

// The drops at 1 and 500 ms are held back and counted at 1000. That count line starts a new
// second, so the drop at 1500 waits as well and is written at 2100.
TEST(WrongKeyLog, AtMostOneLineASecondCountingTheDropsBetween) {
  play({{0, "a", named_a},
        {1, "b", ""},
        {500, "b", ""},
        {999, "", ""},  // not due yet
        {1000, "", wrong_key_count_line(2)},
        {1000, "", ""},  // nothing left
        {1500, "a", ""},
        {2100, "", wrong_key_count_line(1)}});
}

// Exactly one second is enough, as the drop at 1000 ms shows.
TEST(WrongKeyLog, AQuietSecondBringsBackTheNamedLine) {
  play({{0, "a", named_a}, {1000, "b", named_b}, {5000, "a", named_a}, {5000, "", ""}});
}

// The three are the drops at 10, 20 and 3000 ms; the command b is counted but not named.
TEST(WrongKeyLog, ADropPastDueWithCountsPendingWritesTheCountIncludingItself) {
  play({{0, "a", named_a}, {10, "a", ""}, {20, "a", ""}, {3000, "b", wrong_key_count_line(3)}, {3001, "", ""}});
}

TEST(WrongKeyLog, DueOnlyWhileDropsArePending) {
  WrongKeyLog log;
  const Clock::time_point t0{};
  EXPECT_FALSE(log.due());
  ASSERT_TRUE(log.dropped("a", t0));
  EXPECT_FALSE(log.due());
  EXPECT_FALSE(log.dropped("a", t0 + 300ms));
  // The second runs from the last line written, at t0, not from the drop at 300 ms.
  EXPECT_EQ(log.due(), t0 + 1s);
  ASSERT_TRUE(log.flush(t0 + 1s));
  EXPECT_FALSE(log.due());
}

}  // namespace
}  // namespace lumora::bridge
