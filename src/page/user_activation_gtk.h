// WebKit's side of the one user activation (page/user_activation.h).
#pragma once

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitNavigationAction WebKitNavigationAction;

namespace lumora {

class UserActivation;
enum class Gesture;

// Tracks the user's presses on view. GUI thread; once, before the view gets
// input.
void watch_user_activation(WebKitWebView* view);

// The view's activation; null before watch_user_activation. GUI thread.
UserActivation* user_activation_of(WebKitWebView* view);

// WebKit's word on whether action's own document had the user's gesture.
Gesture gesture_of(WebKitNavigationAction* action);

// Whether action of view may hand its target to the desktop now: its
// document's gesture and a fresh activation, which it consumes. GUI thread.
bool consume_for_navigation(WebKitWebView* view, WebKitNavigationAction* action);

}  // namespace lumora
