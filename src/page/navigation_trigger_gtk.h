// WebKit's side of the pure trigger rules in page/navigation_trigger.h.
#pragma once

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitNavigationAction WebKitNavigationAction;
typedef union _GdkEvent GdkEvent;

namespace lumora {

// Whether event, which reached a web view, is a user's activation: a press of
// a button, a key other than a modifier alone, or a touch that begins.
bool is_user_activation(const GdkEvent* event);

// Counts the user's presses in view as activations, for the view's life.
// GUI thread; call once, before the view gets input.
void watch_user_activations(WebKitWebView* view);

// Whether action of view may hand its target to the desktop now; spends the
// current activation when it may. GUI thread.
bool take_user_activation(WebKitWebView* view, WebKitNavigationAction* action);

}  // namespace lumora
