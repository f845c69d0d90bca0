#include "page/drop_guard_gtk.h"

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "page/drop_guard.h"
#include "platform/url.h"

namespace lumora {

namespace {

constexpr const char* kGuardKey = "lumora-drop-guard";

DropGuard* guard_of(WebKitWebView* view) {
  return static_cast<DropGuard*>(g_object_get_data(G_OBJECT(view), kGuardKey));
}

// WebKit asks for a drag's data as soon as it enters, to show the page the
// drag; its own handler runs first, and this one sees the same data. Only
// what WebKit would load counts: a URI list or a browser's link.
void on_data_received(GtkWidget* widget, GdkDragContext*, int, int, GtkSelectionData* data, guint, guint, gpointer) {
  auto* guard = guard_of(WEBKIT_WEB_VIEW(widget));
  int length = 0;
  const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data_with_length(data, &length));
  if (!guard || !bytes || length <= 0) return;
  g_autofree char* target = gdk_atom_name(gtk_selection_data_get_target(data));
  std::string_view text(bytes, size_t(length));
  if (g_str_equal(target, "_NETSCAPE_URL"))
    text = text.substr(0, text.find('\n'));  // the link's title follows
  else if (!g_str_equal(target, "text/uri-list"))
    return;
  guard->offered(dropped_addresses(text));
}

// GTK says a drag left before it says it was dropped.
void on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer) {
  if (auto* guard = guard_of(WEBKIT_WEB_VIEW(widget))) guard->ended(DropGuard::Clock::now());
}

}  // namespace

void guard_drops(WebKitWebView* view) {
  g_object_set_data_full(G_OBJECT(view), kGuardKey, new DropGuard(),
                         [](gpointer p) { delete static_cast<DropGuard*>(p); });
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data_received), nullptr);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), nullptr);
}

bool is_drop_load(WebKitWebView* view, WebKitNavigationAction* action, const Url& url) {
  auto* guard = guard_of(view);
  if (!guard) return false;
  const PlainLoad plain = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER &&
                                  !webkit_navigation_action_is_redirect(action)
                              ? PlainLoad::Yes
                              : PlainLoad::No;
  return guard->is_drop_load(url.href(), plain, DropGuard::Clock::now());
}

}  // namespace lumora
