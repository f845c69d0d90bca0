#include "page/navigation_trigger.h"

namespace lumora {

NavigationTrigger classify_trigger(Gesture gesture, Redirect redirect, std::string_view target,
                                   std::string_view shown_uri) {
  if (gesture == Gesture::Yes) return NavigationTrigger::UserGesture;
  if (redirect == Redirect::Yes && !target.empty() && target == shown_uri) return NavigationTrigger::MainFrameRedirect;
  return NavigationTrigger::Script;
}

bool may_open_externally(NavigationTrigger trigger) { return trigger != NavigationTrigger::Script; }

}  // namespace lumora
