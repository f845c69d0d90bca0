/*
 * Turns key presses on a window into program actions. One handler collects the event's candidate
 * keysyms and held modifiers, asks the pure table for a shortcut, and runs it on the app, the
 * window or the main web view. A press without a shortcut is passed on, so ordinary typing still
 * reaches the page.
 */
#include "window/window_keys_gtk.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <vector>

#include "app/app_gtk.h"
#include "app/lifecycle_gtk.h"
#include "window/window_state.h"

namespace lumora {

namespace {

unsigned modifiers_of(const GdkEventKey* event) {
  unsigned held = kNoModifier;
  if (event->state & GDK_SHIFT_MASK) held |= kShift;
  if (event->state & GDK_CONTROL_MASK) held |= kControl;
  if (event->state & GDK_MOD1_MASK) held |= kAlt;
  // Super can show up as its own bit or as Mod4, so either counts. Lock keys are not collected:
  // Ctrl+Q with Caps Lock on still yields plain kControl.
  if (event->state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) held |= kSuper;
  return held;
}

// The event's keyval, then every keysym of the same physical key in every
// layout and level: a Cyrillic layout's Ctrl+Q arrives as Ctrl+Cyrillic_shorti.
std::vector<uint32_t> candidate_keyvals(const GdkEventKey* event) {
  // The event's own keyval goes first because the first match wins. A failed lookup adds nothing.
  std::vector<uint32_t> keyvals{event->keyval};
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
  GdkKeymapKey* keys = nullptr;
  guint* values = nullptr;
  int count = 0;
  if (gdk_keymap_get_entries_for_keycode(keymap, event->hardware_keycode, &keys, &values, &count))
    keyvals.insert(keyvals.end(), values, values + count);
  g_free(keys);
  g_free(values);
  return keyvals;
}

void toggle_fullscreen(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN))
    gtk_window_unfullscreen(window);
  else
    gtk_window_fullscreen(window);
}

void run_shortcut(App& app, GtkWindow* window, Shortcut shortcut) {
  WebKitWebView* view = app.main_webview();
  switch (shortcut) {
    case Shortcut::Quit: quit_program(app); break;
    case Shortcut::Close: gtk_window_close(window); break;
    case Shortcut::Reload: webkit_web_view_reload(view); break;
    case Shortcut::ReloadBypassCache: webkit_web_view_reload_bypass_cache(view); break;
    case Shortcut::ToggleFullscreen: toggle_fullscreen(window); break;
    case Shortcut::ZoomIn:
    case Shortcut::ZoomOut: {
      // Rounded, not truncated: a level a hair under 1.1 would become 109, and zooming in would
      // pick 110 again instead of 125.
      const int current = int(std::lround(webkit_web_view_get_zoom_level(view) * 100));
      const auto direction = shortcut == Shortcut::ZoomIn ? ZoomDirection::In : ZoomDirection::Out;
      webkit_web_view_set_zoom_level(view, next_zoom(current, direction) / 100.0);
      break;
    }
    case Shortcut::ZoomReset: webkit_web_view_set_zoom_level(view, 1.0); break;
    case Shortcut::None: break;
  }
}

}  // namespace

// The handler keeps app by address, so app must outlive the window.
void install_shortcuts(App& app, GtkWindow* window) {
  // Connected on the window itself: GTK hands a key to the toplevel's
  // handlers first and only then to the focused web view.
  g_signal_connect(window, "key-press-event", G_CALLBACK(+[](GtkWidget* widget, GdkEventKey* event, gpointer data) {
                     auto shortcut = shortcut_for(candidate_keyvals(event), modifiers_of(event));
                     if (shortcut == Shortcut::None) return gboolean(FALSE);
                     run_shortcut(*static_cast<App*>(data), GTK_WINDOW(widget), shortcut);
                     return gboolean(TRUE);
                   }),
                   &app);
}

}  // namespace lumora
