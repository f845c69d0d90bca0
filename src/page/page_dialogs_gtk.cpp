#include "page/page_dialogs_gtk.h"

#include <webkit2/webkit2.h>

#include <initializer_list>
#include <string>

#include "app/config.h"
#include "page/navigation_trigger_gtk.h"
#include "page/page_dialogs.h"
#include "platform/url.h"

namespace lumora {

namespace {

gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
  g_autoptr(WebKitSecurityOrigin) origin = webkit_authentication_request_get_security_origin(request);
  g_autofree char* text = origin ? webkit_security_origin_to_string(origin) : nullptr;
  if (may_ask_for_credentials(text ? text : "", *static_cast<const std::string*>(data))) return FALSE;
  g_debug("login dialog refused for %s", text ? text : "an opaque origin");
  // Go on without credentials: the frame shows the server's own answer.
  webkit_authentication_request_authenticate(request, nullptr);
  return TRUE;
}

constexpr const char* kPrintKey = "lumora-print-activation";

PrintActivation* print_activation_of(WebKitWebView* view) {
  return static_cast<PrintActivation*>(g_object_get_data(G_OBJECT(view), kPrintKey));
}

// Runs before WebKit's own handler, so the activation is there before the
// page's handler of the event can call print.
gboolean on_input(GtkWidget* widget, GdkEvent* event, gpointer) {
  if (!is_user_activation(event)) return FALSE;
  if (auto* activation = print_activation_of(WEBKIT_WEB_VIEW(widget)))
    activation->user_input(PrintActivation::Clock::now());
  return FALSE;
}

gboolean on_print(WebKitWebView* view, WebKitPrintOperation*, gpointer) {
  auto* activation = print_activation_of(view);
  if (activation && activation->take(PrintActivation::Clock::now())) return FALSE;  // WebKit's dialog
  g_debug("print dialog refused: no user activation");
  return TRUE;
}

}  // namespace

void guard_page_dialogs(WebKitWebView* view, const ShellConfig& config) {
  g_object_set_data_full(G_OBJECT(view), kPrintKey, new PrintActivation(),
                         [](gpointer p) { delete static_cast<PrintActivation*>(p); });
  for (const char* signal : {"button-press-event", "key-press-event", "touch-event"})
    g_signal_connect(view, signal, G_CALLBACK(on_input), nullptr);
  g_signal_connect(view, "print", G_CALLBACK(on_print), nullptr);
  auto origin = Url::parse(config.service_origin);
  g_signal_connect_data(
      view, "authenticate", G_CALLBACK(on_authenticate), new std::string(origin ? origin->origin() : ""),
      [](gpointer p, GClosure*) { delete static_cast<std::string*>(p); }, GConnectFlags(0));
}

}  // namespace lumora
