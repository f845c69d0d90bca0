// When the window shows a page of ours instead of the service, and when it
// tries the service again.
#pragma once
#include <chrono>
#include <deque>
#include <optional>

#include "page/error_pages.h"

namespace lumora {

// What a failed main-frame load was, as far as the decision needs.
enum class LoadError {
  Cancelled,        // a newer navigation, a stop: nothing failed
  PolicyRefusal,    // our navigation policy or a download took it over
  NameNotResolved,  // DNS: most often no network at all
  Other,            // refused, reset, timed out, TLS...
};

enum class Network { Available, Unavailable };

// Pure: the page to show for a failure, or none to leave the load alone.
std::optional<ErrorPage> page_for_load_failure(LoadError error, Network network);

// Pure: only the change from no network to some network is worth a retry;
// the monitor reports route changes while the network stays up.
bool network_came_back(Network before, Network now);

// Automatic retries, whatever asks for them (the timer, the network coming
// back), come at least kRetryInterval apart, so a flapping network cannot
// hammer a service that is down. The page's button is no automatic retry.
class RetrySpacing {
 public:
  using Clock = std::chrono::steady_clock;

  // When the next automatic retry may run, at or after now.
  Clock::time_point next(Clock::time_point now) const;
  bool allows(Clock::time_point now) const { return next(now) <= now; }
  // An automatic retry ran at now.
  void retried(Clock::time_point now) { last_ = now; }

 private:
  std::optional<Clock::time_point> last_;
};

// Web-process crashes: reload, until they come too fast.
class CrashHistory {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Response { Reload, ShowPage };
  static constexpr std::chrono::seconds kWindow{60};
  static constexpr std::size_t kLimit = 3;

  // The crash at now: the third within a minute stops the reloading.
  Response record(Clock::time_point now);

 private:
  std::deque<Clock::time_point> recent_;
};

}  // namespace lumora
