#include "page/page_dialogs_gtk.h"

#include <webkit2/webkit2.h>

#include <optional>
#include <utility>

#include "app/config.h"
#include "page/page_dialogs.h"
#include "page/user_activation.h"
#include "page/user_activation_gtk.h"
#include "platform/origin.h"

namespace lumora {

namespace {

gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
  g_autoptr(WebKitSecurityOrigin) origin = webkit_authentication_request_get_security_origin(request);
  g_autofree char* text = origin ? webkit_security_origin_to_string(origin) : nullptr;
  if (may_ask_for_credentials(text ? text : "", *static_cast<const std::optional<Origin>*>(data))) return FALSE;
  g_debug("login dialog refused for %s", text ? text : "an opaque origin");
  // Go on without credentials: the frame shows the server's own answer.
  webkit_authentication_request_authenticate(request, nullptr);
  return TRUE;
}

// window.print() tells the view nothing of the document that called it, so
// the dialog comes only while a document of the service handles the press
// that landed in it: not from a frame of another origin, which never gets
// the service's presses, and once per press.
gboolean on_print(WebKitWebView* view, WebKitPrintOperation*, gpointer data) {
  const auto& service = *static_cast<const std::optional<Origin>*>(data);
  auto* activation = user_activation_of(view);
  if (service && activation && activation->consume_while_handled_by(*service, UserActivation::Clock::now()))
    return FALSE;  // WebKit's dialog
  g_debug("print dialog refused: no user activation in the service's document");
  return TRUE;
}

}  // namespace

void guard_page_dialogs(WebKitWebView* view, const ShellConfig& config) {
  const auto service = Origin::parse(config.service_origin);
  // Each handler holds its own copy, dropped with the handler.
  auto drop = [](gpointer p, GClosure*) { delete static_cast<std::optional<Origin>*>(p); };
  for (auto [signal, handler] :
       {std::pair{"print", G_CALLBACK(on_print)}, {"authenticate", G_CALLBACK(on_authenticate)}})
    g_signal_connect_data(view, signal, handler, new std::optional<Origin>(service), drop, GConnectFlags(0));
}

}  // namespace lumora
