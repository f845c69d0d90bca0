/*
 * Builds the program's single window around a WebKit view and decides where its navigations go.
 * create_main_window prepares the web context and bridge before the view exists, then connects the
 * policy, failure, download and dialog handlers, and starts the load after them, so the first page
 * already meets them. on_decide_policy sorts navigation and new-window requests into loading here,
 * handing over to the desktop, or dropping. The two functions at the end act on the window and
 * view held by App, through run_on_gui, and do nothing when there is none.
 */
#include "window/main_window_gtk.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cerrno>

#include "app/app_gtk.h"
#include "bridge/install_bridge_gtk.h"
#include "build_config.h"
#include "desktop/opener_gtk.h"
#include "page/downloads_gtk.h"
#include "page/drop_guard_gtk.h"
#include "page/navigation.h"
#include "page/page_dialogs_gtk.h"
#include "page/page_notifications_gtk.h"
#include "page/page_recovery_gtk.h"
#include "page/sandbox_gtk.h"
#include "page/user_activation_gtk.h"
#include "page/web_bus_gtk.h"
#include "presence/presence.h"
#include "window/close_policy_gtk.h"
#include "window/engine_settings_gtk.h"
#include "window/fullscreen_notice_gtk.h"
#include "window/window_keys_gtk.h"
#include "window/window_state.h"
#include "window/window_state_gtk.h"

namespace lumora {

namespace {

// The page's own request is ignored whether or not a launcher starts, so a failure leaves only a
// debug line.
void hand_off(const Url& url) {
  if (auto opened = open_url(url.href()); !opened)
    g_debug("no launcher opened %s: %s", url.href().c_str(), opened.error().c_str());
}

// A Ctrl- or Shift-click with the primary button asks for a new window, as a
// target "_blank" link does.
bool asks_for_new_window(WebKitNavigationAction* action) {
  // The mask asks for either bit and ignores the others: Ctrl+Alt-click counts as well, while
  // Alt-click alone does not.
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  return webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
         webkit_navigation_action_get_mouse_button(action) == 1 &&
         (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
}

// There is one window: the service's own pages load in it, other targets
// go to the desktop, once per user activation.
void open_new_window_target(WebKitWebView* view, WebKitNavigationAction* action, const Url& url,
                            const AllowedHosts& hosts) {
  // Only the primary button (or a key, or a script the user's input started),
  // as the link-click rule always was: a middle click opens nothing.
  if (!webkit_navigation_action_is_user_gesture(action) || webkit_navigation_action_get_mouse_button(action) > 1)
    return;
  switch (decide_new_window(url, hosts)) {
    // The caller ignores the original request, so this starts a fresh load, which passes through
    // on_decide_policy again as an ordinary navigation.
    case NewWindowDecision::LoadInWindow: webkit_web_view_load_uri(view, url.href().c_str()); return;
    case NewWindowDecision::Open:
      if (consume_for_navigation(view, action)) hand_off(url);
      return;
    case NewWindowDecision::Nothing: return;
  }
}

// Returning TRUE tells WebKit the decision was settled here; FALSE leaves it to other handlers and
// then to WebKit's default.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  // Response decisions are of another class and carry no navigation action, so they must leave
  // before the cast below.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  const auto& hosts = *static_cast<const AllowedHosts*>(data);
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  auto url = Url::parse(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  // A new-window request is ignored even when its URL does not parse, so WebKit is never asked to
  // create a second view.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || (url && asks_for_new_window(action))) {
    if (url) open_new_window_target(view, action, *url, hosts);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (!url) return FALSE;
  // Comes before the host check, so a drop is refused even when its host is one the window may
  // load.
  if (is_drop_load(view, action, *url)) {
    g_debug("a drop would load %s in the window; refused", url->href().c_str());
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  switch (decide_navigation(*url, hosts)) {
    case NavigationDecision::Allow: return FALSE;
    case NavigationDecision::RefuseAndOpen:
      // Without an activation to spend nothing opens, but the navigation is still refused by the
      // case below.
      if (consume_for_navigation(view, action)) hand_off(*url);
      [[fallthrough]];
    case NavigationDecision::Refuse: webkit_policy_decision_ignore(decision); return TRUE;
  }
  return FALSE;
}

// The pixbuf keeps the pointer it is given instead of copying, so it gets its own duplicate, freed
// along with it. Rows are packed RGBA, 4 bytes a pixel: an icon 32 pixels wide has a stride of 128
// bytes, and the configured data must hold that many for each row.
GdkPixbuf* default_icon(const ShellConfig& config) {
  auto* copy = static_cast<guchar*>(g_memdup2(config.default_icon_rgba.data(), config.default_icon_rgba.size()));
  return gdk_pixbuf_new_from_data(
      copy, GDK_COLORSPACE_RGB, TRUE, 8, int(config.icon_width), int(config.icon_height), int(config.icon_width * 4),
      [](guchar* pixels, gpointer) { g_free(pixels); }, nullptr);
}

// The same colour goes to the view in create_main_window, so the macro must be a string literal
// that both CSS and gdk_rgba_parse accept.
void paint_background(GtkWidget* window) {
  g_autoptr(GtkCssProvider) css = gtk_css_provider_new();
  g_autoptr(GError) error = nullptr;
  if (!gtk_css_provider_load_from_data(css, "window { background-color: " LUMORA_BACKGROUND_COLOR "; }", -1, &error))
    g_debug("window background: %s", error->message);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The identifier names both the data and the cache folder, so changing it starts the program with
// empty site data. The caller owns the returned context.
WebKitWebContext* persistent_context(const ShellConfig& config) {
  // Site data persists so the service's login survives a restart.
  g_autofree char* data = g_build_filename(g_get_user_data_dir(), config.identifier.c_str(), nullptr);
  g_autofree char* cache = g_build_filename(g_get_user_cache_dir(), config.identifier.c_str(), nullptr);
  g_autofree char* cookies = g_build_filename(data, "cookies", nullptr);
  // Mode 0700 closes the folder, which holds the login cookies, to other users; it applies to
  // folders created here, not to one that already exists.
  if (g_mkdir_with_parents(data, 0700) != 0) g_debug("cannot create %s: %s", data, g_strerror(errno));
  g_autoptr(WebKitWebsiteDataManager) manager =
      webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache, nullptr);
  // WebKit keeps cookies in memory only until it is given a file for them.
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager), cookies,
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
  return webkit_web_context_new_with_website_data_manager(manager);
}

}  // namespace

// An invalid service origin is the one error returned, and it is found before any window is
// created.
Result<void> create_main_window(App& app) {
  const ShellConfig& config = app.config();
  auto start = Url::parse(config.service_origin);
  if (!start) return Error{"the service origin " + config.service_origin + " is not a valid URL"};

  g_autoptr(GdkPixbuf) icon = default_icon(config);
  gtk_window_set_default_icon(icon);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_set_data(G_OBJECT(window), kLabelKey, const_cast<char*>("main"));
  gtk_window_set_title(GTK_WINDOW(window), config.product_name.c_str());
  GdkGeometry min{};
  min.min_width = kMinWidth;
  min.min_height = kMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &min, GDK_HINT_MIN_SIZE);
  paint_background(window);
  install_close_policy(app, GTK_WINDOW(window));
  install_shortcuts(app, GTK_WINDOW(window));

  g_autoptr(WebKitWebContext) context = persistent_context(config);
  // WebKit takes up sandboxing when a web process starts, so this has to come before the view is
  // created.
  enable_web_sandbox(context);
  give_web_engine_its_bus();
  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  install_bridge(app, context, content);
  // Both properties can be set only at construction, so the context and the content manager must
  // be complete enough to hand over here.
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_set_data(G_OBJECT(view), kLabelKey, const_cast<char*>("main"));
  apply_memory_settings(view);
  GdkRGBA background;
  gdk_rgba_parse(&background, LUMORA_BACKGROUND_COLOR);
  webkit_web_view_set_background_color(view, &background);
  watch_user_activation(view);
  guard_drops(view);
  // The policy's hosts are read from the configuration once, for the view's life.
  g_signal_connect_data(
      view, "decide-policy", G_CALLBACK(on_decide_policy), new AllowedHosts(allowed_hosts(config)),
      [](gpointer hosts, GClosure*) { delete static_cast<AllowedHosts*>(hosts); }, GConnectFlags(0));
  // What Discord shows came from the page that crashed: it would stay up
  // while the crash page shows, or until the reloaded page reports again.
  watch_page_failures(view, start->href(), [&app] { app.presence().enqueue(PresenceRequest::clear()); });
  allow_page_notifications(context, view, config);
  handle_downloads(context, view, config);
  guard_page_dialogs(view, config);
  // The overlay takes the view's floating reference and the window takes the overlay's, so the
  // window ends up owning both.
  gtk_container_add(GTK_CONTAINER(window), add_fullscreen_notice(view));

  app.set_main_window(GTK_WINDOW(window), view);
  const std::string state_path = window_state_path(config.identifier);
  // The saved state is applied before the window is shown, and what was applied becomes the
  // starting point for remembering later changes.
  const WindowState state = apply_window_state(GTK_WINDOW(window), view, load_window_state(state_path));
  remember_window_state(app, GTK_WINDOW(window), view, state_path, state);
  webkit_web_view_load_uri(view, start->href().c_str());
  gtk_widget_show_all(window);
  return {};
}

void show_main_window(App& app) {
  run_on_gui([&app] {
    GtkWindow* window = app.main_window();
    if (!window) return;
    // Deiconify undoes minimising, show undoes the hide of the close policy, and present raises
    // the window and asks for focus.
    gtk_window_deiconify(window);
    gtk_widget_show(GTK_WIDGET(window));
    gtk_window_present(window);
  });
}

void navigate_main_window(App& app, const std::string& url) {
  // url is captured by value because a posted call can run after the caller's string is gone; app
  // is held by reference and must outlive the call.
  run_on_gui([&app, url] {
    if (auto* view = app.main_webview()) webkit_web_view_load_uri(view, url.c_str());
  });
}

}  // namespace lumora
