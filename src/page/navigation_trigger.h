// Who started a navigation, as far as WebKit lets us tell, and whether a
// refused one may go on to the desktop's browser.
#pragma once
#include <string_view>

namespace lumora {

enum class NavigationTrigger {
  UserGesture,        // a click or key press started it, in any frame
  MainFrameRedirect,  // the top document's own load being redirected
  Script,             // anything else: a script or a frame, top or not
};

enum class Gesture { No, Yes };
enum class Redirect { No, Yes };

// Pure. target is the navigation's URI and shown_uri the web view's URI at
// decision time: WebKit moves the latter to a main-frame redirect's target
// before it asks, and never for a frame.
NavigationTrigger classify_trigger(Gesture gesture, Redirect redirect, std::string_view target,
                                   std::string_view shown_uri);

// WebKit does not say which frame navigates, so without the user's hand in it
// no refused navigation reaches the browser: no frame opens tabs on its own.
bool may_open_externally(NavigationTrigger trigger);

}  // namespace lumora
