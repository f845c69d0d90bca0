// GTK's side of the drop guard in page/drop_guard.h.
#pragma once

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitNavigationAction WebKitNavigationAction;

namespace lumora {

class Url;

// Watches what drags over view offer, for the view's life. GUI thread; call
// once, before the view gets input.
void guard_drops(WebKitWebView* view);

// Whether action, a navigation of view to url, is WebKit's load of what was
// dropped on view; forgets the drag when it is. GUI thread.
bool is_drop_load(WebKitWebView* view, WebKitNavigationAction* action, const Url& url);

}  // namespace lumora
