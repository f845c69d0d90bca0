/*
 * Turns a load error, a network change or a crash into a decision on plain values;
 * page_recovery_gtk.cpp carries it out.
 */
#include "page/page_recovery.h"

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

CrashHistory::Response CrashHistory::record(Clock::time_point now) {
  // Two reloads fit in the window: crashes at 0 s, 10 s and 20 s give Reload, Reload, ShowPage.
  return reloads_.take(now) ? Response::Reload : Response::ShowPage;
}

}  // namespace lumora
