// What a page may make the desktop do rests on one thing: the user's
// activation, as the HTML Standard has it, decided here for every use.
#pragma once
#include <chrono>
#include <optional>
#include <set>

#include "platform/origin.h"

namespace lumora {

// Whether WebKit counts a navigation as started by its document's own
// activation. A redirect carries the gesture of the navigation it redirects.
enum class Gesture { No, Yes };

// Pure. One transient activation: a real press on the view (a button, a
// touch, or a key that is neither a modifier nor an auto-repeat). It lasts
// kLife (WebKit's own transient activation) and the first use consumes it:
// a launch through the opener, a new window, a download, a print dialog,
// a login in the browser. So a page turns one press into at most one of
// them, and a held key into one, not one per repeat.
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

  // The document the newest press landed in reported itself, from a script
  // world the page cannot reach, as it began to handle the press or its
  // release; then, that it is done with that event.
  void landed(std::optional<Origin> origin);
  void handled() { handling_ = false; }

  // Whether a fresh activation is there; consumes it when so.
  bool consume(Clock::time_point now);
  // The same, only for a navigation that WebKit gives its document's gesture.
  bool consume(Gesture gesture, Clock::time_point now) { return gesture == Gesture::Yes && consume(now); }
  // The same, only while a document of origin is still handling the press:
  // what has no caller of its own to check (print) cannot be raised by a
  // frame of another origin while the user types into the service.
  bool consume_while_handled_by(const Origin& origin, Clock::time_point now);

 private:
  std::optional<Clock::time_point> at_;  // the unconsumed activation
  std::optional<Origin> landed_;
  bool reported_ = false;
  bool handling_ = false;
  std::set<unsigned> held_;
};

}  // namespace lumora
