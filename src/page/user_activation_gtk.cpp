/*
 * Feeds the view's button, touch, key and focus events into a UserActivation stored on the view,
 * and spends it when a navigation asks. watch_user_activation has to run first: until then
 * user_activation_of returns null and consume_for_navigation answers false.
 */
#include "page/user_activation_gtk.h"

#include <webkit2/webkit2.h>

#include <initializer_list>

#include "page/user_activation.h"

namespace lumora {

namespace {

constexpr const char* kActivationKey = "lumora-user-activation";

// Runs before WebKit's own handler (the signals run last), so the
// activation is there before the page sees the event.
gboolean on_input(GtkWidget* widget, GdkEvent* event, gpointer) {
  auto* activation = user_activation_of(WEBKIT_WEB_VIEW(widget));
  if (!activation) return FALSE;
  const auto now = UserActivation::Clock::now();
  switch (event->type) {
    // Touch updates and ends arrive by the same signal but fall to default, so one touch is one
    // press.
    case GDK_BUTTON_PRESS:
    case GDK_TOUCH_BEGIN: activation->pressed(now); break;
    case GDK_KEY_PRESS: activation->key_pressed(event->key.hardware_keycode, event->key.is_modifier, now); break;
    case GDK_KEY_RELEASE: activation->key_released(event->key.hardware_keycode); break;
    // Only focus-out-event is connected, so a focus change here is a loss.
    case GDK_FOCUS_CHANGE: activation->focus_lost(); break;
    default: break;
  }
  // FALSE lets the event go on to WebKit and the page.
  return FALSE;
}

}  // namespace

void watch_user_activation(WebKitWebView* view) {
  // The view owns the state and frees it at its end. Call this once for a view, as a second call
  // would connect the handlers twice.
  g_object_set_data_full(G_OBJECT(view), kActivationKey, new UserActivation(),
                         [](gpointer p) { delete static_cast<UserActivation*>(p); });
  for (const char* signal :
       {"button-press-event", "key-press-event", "key-release-event", "touch-event", "focus-out-event"})
    g_signal_connect(view, signal, G_CALLBACK(on_input), nullptr);
}

UserActivation* user_activation_of(WebKitWebView* view) {
  return view ? static_cast<UserActivation*>(g_object_get_data(G_OBJECT(view), kActivationKey)) : nullptr;
}

Gesture gesture_of(WebKitNavigationAction* action) {
  return webkit_navigation_action_is_user_gesture(action) ? Gesture::Yes : Gesture::No;
}

bool consume_for_navigation(WebKitWebView* view, WebKitNavigationAction* action) {
  auto* activation = user_activation_of(view);
  return activation && activation->consume(gesture_of(action), UserActivation::Clock::now());
}

}  // namespace lumora
