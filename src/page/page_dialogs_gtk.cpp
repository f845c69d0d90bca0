#include "page/page_dialogs_gtk.h"

#include <webkit2/webkit2.h>

#include <string>

#include "app/config.h"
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

}  // namespace

void guard_page_dialogs(WebKitWebView* view, const ShellConfig& config) {
  auto origin = Url::parse(config.service_origin);
  g_signal_connect_data(
      view, "authenticate", G_CALLBACK(on_authenticate), new std::string(origin ? origin->origin() : ""),
      [](gpointer p, GClosure*) { delete static_cast<std::string*>(p); }, GConnectFlags(0));
}

}  // namespace lumora
