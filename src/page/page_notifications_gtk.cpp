#include "page/page_notifications_gtk.h"

#include <webkit2/webkit2.h>

#include <string>

#include "app/config.h"
#include "bridge/access_table.h"

namespace lumora {

namespace {

struct Origins {
  std::string service;  // serialised origins: scheme://host[:port]
  std::string local;
};

void on_initialize_permissions(WebKitWebContext* context, gpointer data) {
  auto* origins = static_cast<Origins*>(data);
  GList* allowed = nullptr;
  for (const std::string* origin : {&origins->service, &origins->local})
    allowed = g_list_prepend(allowed, webkit_security_origin_new_for_uri((*origin + "/").c_str()));
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

// WebKit asks again when a page calls Notification.requestPermission() on a
// click, even for an origin granted up front, without saying which document
// asks; a frame of another origin it refuses by itself. So the answer follows
// the page the view shows.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;
  const auto* origins = static_cast<Origins*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  bool ours = false;
  if (uri) {
    g_autoptr(WebKitSecurityOrigin) shown = webkit_security_origin_new_for_uri(uri);
    g_autofree char* text = webkit_security_origin_to_string(shown);
    ours = text && (origins->service == text || origins->local == text);
  }
  g_debug("notification permission asked on %s: %s", uri, ours ? "allowed" : "denied");
  if (ours)
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

}  // namespace

void allow_page_notifications(WebKitWebContext* context, WebKitWebView* view, const ShellConfig& config) {
  const Origins origins{config.service_origin, std::string(bridge::kLocalOrigin)};
  // Each handler holds its own copy, dropped with the handler.
  auto drop = [](gpointer data, GClosure*) { delete static_cast<Origins*>(data); };
  g_signal_connect_data(context, "initialize-notification-permissions", G_CALLBACK(on_initialize_permissions),
                        new Origins(origins), drop, GConnectFlags(0));
  g_signal_connect_data(view, "permission-request", G_CALLBACK(on_permission_request), new Origins(origins), drop,
                        GConnectFlags(0));
}

}  // namespace lumora
