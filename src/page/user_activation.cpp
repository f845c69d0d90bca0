/*
 * Keeps one press time, replaced by the next press and spent by the first successful consume().
 */
#include "page/user_activation.h"

namespace lumora {

void UserActivation::pressed(Clock::time_point now) { at_ = now; }

void UserActivation::key_pressed(unsigned keycode, bool modifier, Clock::time_point now) {
  if (modifier) return;
  if (!held_.insert(keycode).second) return;  // held: a repeat
  pressed(now);
}

bool UserActivation::consume(Clock::time_point now) {
  // A press at 10 s still counts at 15 s, but not at 15.1 s.
  if (!at_ || now < *at_ || now - *at_ > kLife) return false;
  at_.reset();
  return true;
}

}  // namespace lumora
