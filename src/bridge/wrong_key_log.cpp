/*
 * Turns a stream of dropped calls into at most one line per interval. dropped either returns a
 * line or counts the call in pending_; the caller can then wait until due and call flush to get
 * the count out. The caller supplies the time and writes the lines.
 */
#include "bridge/wrong_key_log.h"

#include <cstdio>

namespace lumora::bridge {

std::string wrong_key_line(std::string_view cmd) {
  std::string name;
  // The limit counts bytes before escaping. Bytes are unsigned so that those from 0x80 up are not
  // taken for control characters.
  for (unsigned char c : cmd.substr(0, 200)) {
    if (c < 0x20 || c == 0x7f || c == '\\') {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      name += escaped;
    } else {
      name += char(c);
    }
  }
  if (cmd.size() > 200) name += "...";
  return "lumora: dropped a call to command \"" + name + "\": it carried a wrong invoke key\n";
}

std::string wrong_key_count_line(size_t count) {
  return "lumora: dropped " + std::to_string(count) + (count == 1 ? " more call" : " more calls") +
         " with a wrong invoke key\n";
}

std::optional<std::string> WrongKeyLog::dropped(std::string_view cmd, Clock::time_point now) {
  if (last_line_ && now - *last_line_ < kInterval) {
    ++pending_;
    return std::nullopt;
  }
  last_line_ = now;
  if (pending_ == 0) return wrong_key_line(cmd);
  // The current call counts too: 3 pending drops and this one give "4 more calls".
  std::string line = wrong_key_count_line(pending_ + 1);
  pending_ = 0;
  return line;
}

std::optional<std::string> WrongKeyLog::flush(Clock::time_point now) {
  // Only dropped raises pending_, and only once last_line_ is set, so the dereference after the
  // zero test is valid.
  if (pending_ == 0 || now - *last_line_ < kInterval) return std::nullopt;
  std::string line = wrong_key_count_line(pending_);
  pending_ = 0;
  last_line_ = now;
  return line;
}

std::optional<WrongKeyLog::Clock::time_point> WrongKeyLog::due() const {
  if (pending_ == 0) return std::nullopt;
  return *last_line_ + kInterval;
}

}  // namespace lumora::bridge
