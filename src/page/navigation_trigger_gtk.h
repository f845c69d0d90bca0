// WebKit's side of the pure trigger rules in page/navigation_trigger.h.
#pragma once

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitNavigationAction WebKitNavigationAction;

namespace lumora {
// Whether a refused navigation of view may be handed to the desktop. GUI thread.
bool opens_externally(WebKitWebView* view, WebKitNavigationAction* action);
}  // namespace lumora
