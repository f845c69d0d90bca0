#include "page/page_notifications_gtk.h"

#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/config.h"
#include "bridge/access_table.h"
#include "desktop/notification_gtk.h"
#include "page/page_notifications.h"
#include "platform/gobject_ptr_gtk.h"
#include "platform/origin.h"

namespace lumora {

namespace {

// What the handlers hold: the service's origin and the config the notices
// name the program by. config outlives the view.
struct Setup {
  const ShellConfig& config;
  Origin service;
};

void on_initialize_permissions(WebKitWebContext* context, gpointer data) {
  const auto* setup = static_cast<const Setup*>(data);
  GList* allowed = nullptr;
  for (const std::string& origin : {setup->service.text(), std::string(bridge::kLocalOrigin)})
    allowed = g_list_prepend(allowed, webkit_security_origin_new_for_uri((origin + "/").c_str()));
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

// WebKit asks again when a page calls Notification.requestPermission() on a
// click, even for an origin granted up front, without saying which document
// asks; a frame of another origin it refuses by itself. So the answer follows
// the page the view shows.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;
  const auto* setup = static_cast<const Setup*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  const bool ours = uri && notice_source(uri, setup->service) != NoticeSource::Other;
  g_debug("notification permission asked on %s: %s", uri, ours ? "allowed" : "denied");
  if (ours)
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

// GUI thread only, as the bus's answers come there: one bus connection
// carries every page's notices.
PageNoticeGate& gate() {
  static PageNoticeGate gate;
  return gate;
}

// One page notification on the desktop, shared by its own "closed" signal
// (the page closed it, or one with its tag replaced it) and what the
// desktop says of it. Holding the notification until either side closes it
// keeps its click for the page.
struct PageNotice {
  GObjectPtr<WebKitNotification> notification;
  gulong closed_handler = 0;
  std::optional<std::uint32_t> id;  // once the desktop has it

  bool open() const { return bool(notification); }
  // Done with: neither side hears of the other any more.
  GObjectPtr<WebKitNotification> finish() {
    if (closed_handler) g_signal_handler_disconnect(notification.get(), std::exchange(closed_handler, 0));
    return std::move(notification);
  }
};
using SharedNotice = std::shared_ptr<PageNotice>;

void on_page_closed(WebKitNotification*, gpointer data) {
  auto notice = *static_cast<SharedNotice*>(data);  // a copy: finish() drops the handler's
  notice->finish();
  if (notice->id) close_desktop_notice(*notice->id);
}

// WebKit would hand the page's title and body to the service as they are,
// markup included: the notice goes out as plain text from here instead, and
// only as many as the gate lets through. WebKit keeps a notice until it is
// closed, so one dropped is closed for the page.
gboolean on_show_notification(WebKitWebView* view, WebKitNotification* notification, gpointer data) {
  const auto* setup = static_cast<const Setup*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  const auto decision = gate().decide(notice_source(uri ?: "", setup->service), PageNoticeGate::Clock::now());
  if (decision.log_line) g_debug("%s", decision.log_line->c_str());
  if (decision.verdict != PageNoticeGate::Verdict::Send) {
    webkit_notification_close(notification);
    return TRUE;
  }
  auto notice = std::make_shared<PageNotice>();
  notice->notification = GObjectPtr<WebKitNotification>::ref(notification);
  notice->closed_handler = g_signal_connect_data(
      notification, "closed", G_CALLBACK(on_page_closed), new SharedNotice(notice),
      [](gpointer p, GClosure*) { delete static_cast<SharedNotice*>(p); }, GConnectFlags(0));
  NoticeEvents events;
  events.shown = [notice](std::uint32_t id) {
    gate().answered();
    notice->id = id;
    if (!notice->open()) close_desktop_notice(id);  // the page closed it first
  };
  events.clicked = [notice] {
    if (notice->open()) webkit_notification_clicked(notice->notification.get());
  };
  events.closed = [notice] {
    if (auto closed = notice->finish()) webkit_notification_close(closed.get());
  };
  events.failed = [notice] {
    gate().answered();
    if (auto closed = notice->finish()) webkit_notification_close(closed.get());
  };
  notify_desktop(
      setup->config,
      page_notice(webkit_notification_get_title(notification) ?: "", webkit_notification_get_body(notification) ?: ""),
      std::move(events));
  return TRUE;
}

}  // namespace

void allow_page_notifications(WebKitWebContext* context, WebKitWebView* view, const ShellConfig& config) {
  auto service = Origin::parse(config.service_origin);
  if (!service) {  // configure refuses such a setting
    g_debug("page notifications off: the service origin %s is no origin", config.service_origin.c_str());
    return;
  }
  const Setup setup{config, *service};
  // Each handler holds its own copy, dropped with the handler.
  auto drop = [](gpointer data, GClosure*) { delete static_cast<Setup*>(data); };
  g_signal_connect_data(context, "initialize-notification-permissions", G_CALLBACK(on_initialize_permissions),
                        new Setup(setup), drop, GConnectFlags(0));
  g_signal_connect_data(view, "permission-request", G_CALLBACK(on_permission_request), new Setup(setup), drop,
                        GConnectFlags(0));
  g_signal_connect_data(view, "show-notification", G_CALLBACK(on_show_notification), new Setup(setup), drop,
                        GConnectFlags(0));
}

}  // namespace lumora
