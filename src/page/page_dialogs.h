// What a page may raise by itself: the login dialog of HTTP authentication
// and the print dialog.
#pragma once
#include <chrono>
#include <optional>
#include <string_view>

namespace lumora {

// Pure: whether the login dialog may ask for credentials: only for the
// service's own origin, never with a realm that another origin writes.
bool may_ask_for_credentials(std::string_view request_origin, std::string_view service_origin);

// Pure. window.print() raises the print dialog only from the user's
// activation, as browsers ask: a press of a button, key or touch in the view
// a moment before (WebKit's own transient activation, 5 s), and one dialog
// per activation, so a page alone can neither raise it nor raise it again
// and again.
class PrintActivation {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kTransient = std::chrono::seconds(5);

  // A real input event reached the view.
  void user_input(Clock::time_point now) { input_ = now; }

  // Whether a call to print may raise the dialog now; spends the
  // activation when it may.
  bool take(Clock::time_point now);

 private:
  std::optional<Clock::time_point> input_;
};

}  // namespace lumora
