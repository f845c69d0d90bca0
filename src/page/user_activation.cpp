#include "page/user_activation.h"

namespace lumora {

void UserActivation::pressed(Clock::time_point now) {
  at_ = now;
  landed_.reset();
  reported_ = handling_ = false;
}

void UserActivation::key_pressed(unsigned keycode, bool modifier, Clock::time_point now) {
  if (modifier) return;
  if (!held_.insert(keycode).second) return;  // held: a repeat
  pressed(now);
}

void UserActivation::landed(std::optional<Origin> origin) {
  if (!at_) return;
  // A press reaches one document: its first report names it, and a later
  // one (the release) counts only from that document.
  if (!reported_) {
    reported_ = true;
    landed_ = std::move(origin);
  } else if (origin != landed_) {
    return;
  }
  handling_ = true;
}

bool UserActivation::consume(Clock::time_point now) {
  if (!at_ || now < *at_ || now - *at_ > kLife) return false;
  at_.reset();
  return true;
}

bool UserActivation::consume_while_handled_by(const Origin& origin, Clock::time_point now) {
  if (!handling_ || landed_ != origin) return false;
  return consume(now);
}

}  // namespace lumora
