// The standard-error lines for calls dropped for a wrong key. A page can
// send such calls without end, so the lines are coalesced: at most one a
// second, the later ones counting the calls dropped since the last line.
#pragma once
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::bridge {

// The line for one dropped call: it names the command (escaped, so it
// stays one line) and neither key.
std::string wrong_key_line(std::string_view cmd);

// The line for count calls dropped since the last line.
std::string wrong_key_count_line(size_t count);

class WrongKeyLog {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kInterval = std::chrono::seconds(1);

  // A call dropped at now: the line to write now, if one is due.
  std::optional<std::string> dropped(std::string_view cmd, Clock::time_point now);
  // The count line, when drops are pending and a line is due at now.
  std::optional<std::string> flush(Clock::time_point now);
  // When the pending drops are due to be written; nullopt when none are.
  std::optional<Clock::time_point> due() const;

 private:
  std::optional<Clock::time_point> last_line_;
  size_t pending_ = 0;
};

}  // namespace lumora::bridge
