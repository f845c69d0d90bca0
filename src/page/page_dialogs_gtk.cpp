#include "page/page_dialogs_gtk.h"

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "app/config.h"
#include "app/embedded.h"
#include "page/page_dialogs.h"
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

// The engine's print names no calling document, so a frame of another
// origin could raise the dialog on the user's typing into the service. The
// page's print() goes through the bridge instead (print.js), and this one
// is refused.
gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer) {
  g_debug("print dialog refused: the engine's print names no caller");
  return TRUE;
}

}  // namespace

void guard_page_dialogs(WebKitWebView* view, const ShellConfig& config) {
  g_signal_connect_data(
      view, "authenticate", G_CALLBACK(on_authenticate),
      new std::optional<Origin>(Origin::parse(config.service_origin)),
      [](gpointer p, GClosure*) { delete static_cast<std::optional<Origin>*>(p); }, GConnectFlags(0));
  g_signal_connect(view, "print", G_CALLBACK(on_print), nullptr);
}

Component print_component() { return {.name = "print", .page_script = std::string(embedded::print_js)}; }

void show_print_dialog(WebKitWebView* view) {
  // The dialog runs a loop of its own: not inside the bridge's call.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) {
        auto* view = static_cast<WebKitWebView*>(data);
        g_autoptr(WebKitPrintOperation) operation = webkit_print_operation_new(view);
        GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
        webkit_print_operation_run_dialog(operation, GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(view), g_object_unref);
}

}  // namespace lumora
