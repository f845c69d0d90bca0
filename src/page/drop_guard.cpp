/*
 * Turns a drag's text into normalised addresses, then matches later plain loads against them.
 * offered() gathers addresses while the drag is over the view, ended() starts the time limit, and
 * is_drop_load() reads both and clears the list on a match.
 */
#include "page/drop_guard.h"

#include <algorithm>

#include "platform/url.h"

namespace lumora {

std::vector<std::string> dropped_addresses(std::string_view uri_list) {
  std::vector<std::string> addresses;
  while (!uri_list.empty()) {
    const size_t end = uri_list.find('\n');
    std::string_view line = uri_list.substr(0, end);
    // Without the npos case, end + 1 would wrap to 0 and the last line would be read forever.
    uri_list = end == std::string_view::npos ? std::string_view() : uri_list.substr(end + 1);
    // The URL parser trims spaces and drops tabs and newlines itself.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (auto url = Url::parse(line)) addresses.push_back(url->href());
  }
  return addresses;
}

void DropGuard::offered(const std::vector<std::string>& addresses) {
  // Further offers during the same drag add to the list.
  if (!over_) addresses_.clear();
  over_ = true;
  ended_.reset();
  addresses_.insert(addresses_.end(), addresses.begin(), addresses.end());
}

void DropGuard::ended(Clock::time_point now) {
  if (!over_) return;
  over_ = false;
  ended_ = now;
}

bool DropGuard::is_drop_load(const std::string& href, PlainLoad plain, Clock::time_point now) {
  if (plain == PlainLoad::No) return false;
  const bool recent = over_ || (ended_ && now >= *ended_ && now - *ended_ <= kAfterDrag);
  if (!recent || std::find(addresses_.begin(), addresses_.end(), href) == addresses_.end()) return false;
  addresses_.clear();
  return true;
}

}  // namespace lumora
