#include "page/navigation_trigger_gtk.h"

#include <webkit2/webkit2.h>

#include "page/navigation_trigger.h"

namespace lumora {

bool opens_externally(WebKitWebView* view, WebKitNavigationAction* action) {
  const char* shown = webkit_web_view_get_uri(view);
  auto trigger =
      classify_trigger(webkit_navigation_action_is_user_gesture(action) ? Gesture::Yes : Gesture::No,
                       webkit_navigation_action_is_redirect(action) ? Redirect::Yes : Redirect::No,
                       webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)), shown ? shown : "");
  return may_open_externally(trigger);
}

}  // namespace lumora
