#include "page/page_recovery.h"

#include <algorithm>

namespace lumora {

std::optional<ErrorPage> page_for_load_failure(LoadError error, Network network) {
  switch (error) {
    case LoadError::Cancelled:
    case LoadError::PolicyRefusal: return std::nullopt;
    case LoadError::NameNotResolved: return ErrorPage::Offline;
    case LoadError::Other: return network == Network::Unavailable ? ErrorPage::Offline : ErrorPage::Unreachable;
  }
  return std::nullopt;
}

bool network_came_back(Network before, Network now) {
  return before == Network::Unavailable && now == Network::Available;
}

RetrySpacing::Clock::time_point RetrySpacing::next(Clock::time_point now) const {
  return last_ ? std::max(now, *last_ + kRetryInterval) : now;
}

CrashHistory::Response CrashHistory::record(Clock::time_point now) {
  while (!recent_.empty() && now - recent_.front() >= kWindow) recent_.pop_front();
  recent_.push_back(now);
  return recent_.size() >= kLimit ? Response::ShowPage : Response::Reload;
}

}  // namespace lumora
