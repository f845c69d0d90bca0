/*
 * One flag, set by input, lets one gesture navigation through.
 */
#include "page/navigation_trigger.h"

namespace lumora {

bool Activations::take(Gesture gesture) {
  if (gesture == Gesture::No || !ready_) return false;
  ready_ = false;
  return true;
}

}  // namespace lumora
