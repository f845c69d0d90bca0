#include "page/user_activation_gtk.h"

#include <webkit2/webkit2.h>

#include <initializer_list>

#include "app/embedded.h"
#include "page/user_activation.h"

namespace lumora {

namespace {

constexpr const char* kActivationKey = "lumora-user-activation";
// The world the page cannot reach, and the handler only it can post to.
constexpr const char* kWorld = "lumora";
constexpr const char* kHandler = "activation";

// Runs before WebKit's own handler (the signals run last), so the
// activation is there before the page sees the event.
gboolean on_input(GtkWidget* widget, GdkEvent* event, gpointer) {
  auto* activation = user_activation_of(WEBKIT_WEB_VIEW(widget));
  if (!activation) return FALSE;
  const auto now = UserActivation::Clock::now();
  switch (event->type) {
    case GDK_BUTTON_PRESS:
    case GDK_TOUCH_BEGIN: activation->pressed(now); break;
    case GDK_KEY_PRESS: activation->key_pressed(event->key.hardware_keycode, event->key.is_modifier, now); break;
    case GDK_KEY_RELEASE: activation->key_released(event->key.hardware_keycode); break;
    case GDK_FOCUS_CHANGE: activation->focus_lost(); break;
    default: break;
  }
  return FALSE;
}

void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* activation = user_activation_of(WEBKIT_WEB_VIEW(data));
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!activation || !jsc_value_is_string(value)) return;
  g_autofree char* origin = jsc_value_to_string(value);
  if (*origin)
    activation->landed(Origin::parse(origin));
  else
    activation->handled();
}

}  // namespace

void watch_user_activation(WebKitWebView* view, WebKitUserContentManager* content) {
  g_object_set_data_full(G_OBJECT(view), kActivationKey, new UserActivation(),
                         [](gpointer p) { delete static_cast<UserActivation*>(p); });
  for (const char* signal :
       {"button-press-event", "key-press-event", "key-release-event", "touch-event", "focus-out-event"})
    g_signal_connect(view, signal, G_CALLBACK(on_input), nullptr);
  webkit_user_content_manager_register_script_message_handler_in_world(content, kHandler, kWorld);
  g_signal_connect_object(content, "script-message-received::activation", G_CALLBACK(on_report), view,
                          GConnectFlags(0));
  const std::string script(embedded::activation_js);
  g_autoptr(WebKitUserScript) user_script =
      webkit_user_script_new_for_world(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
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
