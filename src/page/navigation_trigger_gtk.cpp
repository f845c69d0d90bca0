#include "page/navigation_trigger_gtk.h"

#include <webkit2/webkit2.h>

#include <initializer_list>

#include "page/navigation_trigger.h"

namespace lumora {

namespace {

constexpr const char* kActivationsKey = "lumora-activations";

Activations* activations_of(WebKitWebView* view) {
  return static_cast<Activations*>(g_object_get_data(G_OBJECT(view), kActivationsKey));
}

// Runs before WebKit's own handler (the signals run last), so the
// activation is there before the page sees the event.
gboolean on_input(GtkWidget* widget, GdkEvent* event, gpointer) {
  if (!is_user_activation(event)) return FALSE;
  if (auto* activations = activations_of(WEBKIT_WEB_VIEW(widget))) activations->user_input();
  return FALSE;
}

}  // namespace

bool is_user_activation(const GdkEvent* event) {
  // As in browsers: a modifier alone or a touch that moves is no activation.
  if (event->type == GDK_KEY_PRESS && event->key.is_modifier) return false;
  return event->type == GDK_BUTTON_PRESS || event->type == GDK_KEY_PRESS || event->type == GDK_TOUCH_BEGIN;
}

void watch_user_activations(WebKitWebView* view) {
  g_object_set_data_full(G_OBJECT(view), kActivationsKey, new Activations(),
                         [](gpointer p) { delete static_cast<Activations*>(p); });
  for (const char* signal : {"button-press-event", "key-press-event", "touch-event"})
    g_signal_connect(view, signal, G_CALLBACK(on_input), nullptr);
}

bool take_user_activation(WebKitWebView* view, WebKitNavigationAction* action) {
  auto* activations = activations_of(view);
  const Gesture gesture = webkit_navigation_action_is_user_gesture(action) ? Gesture::Yes : Gesture::No;
  return activations && activations->take(gesture);
}

}  // namespace lumora
