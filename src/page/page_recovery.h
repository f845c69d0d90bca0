// When the window shows a page of ours instead of the service, and when it
// tries the service again.
#pragma once
#include <chrono>
#include <optional>

#include "page/error_pages.h"
#include "platform/rate_window.h"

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
inline RateWindow retry_spacing() { return RateWindow(1, kRetryInterval); }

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
  RateWindow reloads_{kLimit - 1, kWindow};
};

}  // namespace lumora
