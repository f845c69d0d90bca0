// What a page may make the desktop do rests on one thing: the user's
// activation, as the HTML Standard has it, decided here for every use.
#pragma once
#include <chrono>
#include <optional>
#include <set>

namespace lumora {

// Whether WebKit counts a navigation as started by its document's own
// activation. A redirect carries the gesture of the navigation it redirects.
enum class Gesture { No, Yes };

// Pure. One transient activation: a real press on the view (a button, a
// touch, or a key that is neither a modifier nor an auto-repeat). It lasts
// kLife (WebKit's own transient activation) and the first use consumes it:
// a launch through the opener, a new window, a download, a print dialog,
// a login in the browser. So a page turns one press into at most one of
// them, and a held key into one, not one per repeat. Which document may use
// it is told by what a page cannot forge: WebKit's gesture of a
// navigation's own document, a download's Referer, a bridge call's origin.
class UserActivation {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kLife = std::chrono::seconds(5);

  // A button or a touch began.
  void pressed(Clock::time_point now);
  // A key went down; a key already down is the keyboard's repeat.
  void key_pressed(unsigned keycode, bool modifier, Clock::time_point now);
  void key_released(unsigned keycode) { held_.erase(keycode); }
  // The view lost the keyboard: releases now go elsewhere.
  void focus_lost() { held_.clear(); }

  // Whether a fresh activation is there; consumes it when so.
  bool consume(Clock::time_point now);
  // The same, only for a navigation that WebKit gives its document's gesture.
  bool consume(Gesture gesture, Clock::time_point now) { return gesture == Gesture::Yes && consume(now); }

 private:
  std::optional<Clock::time_point> at_;  // the unconsumed activation
  std::set<unsigned> held_;
};

}  // namespace lumora
