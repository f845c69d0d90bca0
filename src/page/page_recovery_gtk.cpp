/*
 * Ties one Recovery to the view's load and crash signals and to the network monitor. A failed load
 * puts our page up under the failing address and arms a timer; the timer or the returning network
 * then loads that address again through retry(). The commit of any page but ours ends the
 * retrying. Crashes go another way: they reload until CrashHistory says to stop.
 */
#include "page/page_recovery_gtk.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>

#include "page/error_pages.h"
#include "page/page_recovery.h"

namespace lumora {

namespace {

// Owned by the view as object data. The timer and the signal handlers hold its raw address, so it
// must stay where it was allocated.
struct Recovery {
  WebKitWebView* view;
  std::string start_uri;
  std::function<void()> on_crash;
  std::string failing_uri;   // set while our page stands in for it
  std::string own_page_uri;  // our page's address until it commits
  guint retry_timer = 0;
  // True from the start of an automatic try until it fails or a page commits, so that a second
  // trigger does not restart a load under way.
  bool retrying = false;
  Network network = Network::Available;
  RateWindow spacing = retry_spacing();
  CrashHistory crashes;
  GNetworkMonitor* monitor;
  gulong monitor_handler = 0;

  ~Recovery() {
    // The default monitor outlives the view and the timer runs on its own, so both would call into
    // freed memory if they were left connected here.
    if (retry_timer) g_source_remove(retry_timer);
    if (monitor_handler) g_signal_handler_disconnect(monitor, monitor_handler);
  }
};

Network current_network(GNetworkMonitor* monitor) {
  return g_network_monitor_get_network_available(monitor) ? Network::Available : Network::Unavailable;
}

LoadError classify(const GError* error) {
  // A plug-in error counts as cancelled too: page_for_load_failure then gives no page, and our
  // handler leaves the load alone.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) || error->domain == WEBKIT_PLUGIN_ERROR)
    return LoadError::Cancelled;
  if (error->domain == WEBKIT_POLICY_ERROR) return LoadError::PolicyRefusal;
  if (error->domain == G_RESOLVER_ERROR) return LoadError::NameNotResolved;
  return LoadError::Other;
}

void stop_retrying(Recovery& r) {
  if (r.retry_timer) g_source_remove(r.retry_timer);
  r.retry_timer = 0;
  r.retrying = false;
  r.failing_uri.clear();
}

// own_page_uri tells on_load_changed that the next commit at this address is our page and not the
// real one, which has the same address. It is set before the load starts for that reason.
void show_page(Recovery& r, ErrorPage page, const std::string& address) {
  // Shown in place of address: a reload, from the page's button or the
  // keyboard, loads address again.
  r.own_page_uri = address;
  webkit_web_view_load_alternate_html(r.view, error_page_html(page).c_str(), address.c_str(), address.c_str());
}

// An automatic retry: the timer's or the network's.
void retry(Recovery& r) {
  if (r.failing_uri.empty() || r.retrying) return;
  if (r.retry_timer) g_source_remove(r.retry_timer);
  r.retry_timer = 0;
  r.retrying = true;
  // Recorded for the timer's and the network's tries alike, so next_allowed() and allows() measure
  // from the last one, whichever it was.
  r.spacing.record(RateWindow::Clock::now());
  webkit_web_view_load_uri(r.view, r.failing_uri.c_str());
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data) {
  auto& r = *static_cast<Recovery*>(data);
  auto page = page_for_load_failure(classify(error), current_network(r.monitor));
  // FALSE passes the failure on to WebKit's default handling; the TRUE at the end keeps WebKit's
  // own error page from replacing ours.
  if (!page) return FALSE;
  g_debug("load of %s failed (%s); showing our page", uri, error->message);
  // Clears failing_uri and retrying along with the old timer, so the new address must be stored
  // after this call.
  stop_retrying(r);
  r.failing_uri = uri;
  show_page(r, *page, r.failing_uri);
  // One attempt per interval at most; the network coming back may go first,
  // but never sooner than the spacing after the last automatic one.
  const auto now = RateWindow::Clock::now();
  const auto due = std::max(now + kRetryInterval, r.spacing.next_allowed(now));
  // Rounded up to whole milliseconds, so the timer is never set for a moment before due.
  r.retry_timer = g_timeout_add(
      guint(std::chrono::ceil<std::chrono::milliseconds>(due - now).count()),
      [](gpointer data) -> gboolean {
        auto& r = *static_cast<Recovery*>(data);
        // This source is already running and ends by its return value; with the id still set,
        // retry() would remove it a second time.
        r.retry_timer = 0;
        retry(r);
        return G_SOURCE_REMOVE;
      },
      &r);
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto& r = *static_cast<Recovery*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  // After a failed load of A, our page commits as A and clears own_page_uri. When a retry then
  // commits A, the field is empty, so the commit counts as the real page and the retrying stops.
  if (!r.own_page_uri.empty() && uri && r.own_page_uri == uri) {
    r.own_page_uri.clear();
    return;
  }
  // A real page is showing: whatever failed before is behind us.
  r.own_page_uri.clear();
  stop_retrying(r);
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  // The program ended the process itself: no crash to count and nothing to reload.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto& r = *static_cast<Recovery*>(data);
  const char* shown = webkit_web_view_get_uri(view);
  const std::string address = shown && *shown ? shown : r.start_uri;
  g_debug("web process ended (reason %d) on %s", int(reason), address.c_str());
  r.on_crash();
  switch (r.crashes.record(CrashHistory::Clock::now())) {
    case CrashHistory::Response::Reload:
      if (shown && *shown)
        webkit_web_view_reload(view);
      else
        webkit_web_view_load_uri(view, address.c_str());
      return;
    case CrashHistory::Response::ShowPage:
      // Without this a pending timer or the returning network could load the earlier failing
      // address over the crash page.
      stop_retrying(r);
      show_page(r, ErrorPage::Crashed, address);
      return;
  }
}

void on_network_available_changed(GNetworkMonitor* monitor, GParamSpec*, gpointer data) {
  auto& r = *static_cast<Recovery*>(data);
  const Network before = r.network;
  // Stored even when no page has failed, so the next change is compared with the latest state.
  r.network = current_network(monitor);
  if (!network_came_back(before, r.network) || r.failing_uri.empty()) return;
  // allows() only asks; retry() records the try.
  if (r.spacing.allows(RateWindow::Clock::now())) {
    g_debug("the network came back; trying %s again", r.failing_uri.c_str());
    retry(r);
  } else {
    // The pending timer keeps to the spacing.
    g_debug("the network came back; the next try of %s keeps its spacing", r.failing_uri.c_str());
  }
}

}  // namespace

void watch_page_failures(WebKitWebView* view, std::string start_uri, std::function<void()> on_crash) {
  auto* r = new Recovery{.view = view,
                         .start_uri = std::move(start_uri),
                         .on_crash = std::move(on_crash),
                         .monitor = g_network_monitor_get_default()};
  r->network = current_network(r->monitor);
  // The property, not "network-changed": the NetworkManager-backed monitor
  // only notifies the property.
  r->monitor_handler =
      g_signal_connect(r->monitor, "notify::network-available", G_CALLBACK(on_network_available_changed), r);
  g_object_set_data_full(G_OBJECT(view), "lumora-page-recovery", r,
                         [](gpointer p) { delete static_cast<Recovery*>(p); });
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), r);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), r);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), r);
}

}  // namespace lumora
