// Whether a refused navigation may go on to the desktop's default program:
// only one that the user started, and one per user activation.
#pragma once

namespace lumora {

// Whether WebKit counts the navigation as started by the user's input. A
// redirect carries the gesture of the navigation it redirects (WebKit copies
// the triggering action), so it gets no gesture of its own.
enum class Gesture { No, Yes };

// Pure. One user activation (a press of a button, key or touch in the web
// view) hands at most one target to the desktop, as browsers give one popup
// per click: a page must not turn one click into a burst of launches.
class Activations {
 public:
  // A real input event reached the web view.
  void user_input() { ready_ = true; }

  // Whether a navigation may hand its target over now; spends the
  // activation when it may. A navigation without a gesture never may.
  bool take(Gesture gesture);

 private:
  bool ready_ = false;
};

}  // namespace lumora
