/*
 * Turns a window's close request into a hide or a quit. on_delete cancels the close and, when no
 * XEmbed tray is found, starts a chain of asynchronous session-bus calls: on_bus, then
 * on_host_property. Each path ends in act, which frees the heap-allocated CloseRequest, clears the
 * pending flag and applies decide_close. A callback added to the chain must therefore reach act
 * exactly once.
 */
#include "window/close_policy_gtk.h"

#include <gtk/gtk.h>

#include <memory>

#include "app/app_gtk.h"
#include "app/lifecycle_gtk.h"
#include "tray/tray_menu.h"

// Last: Xlib's macros (None, Status) clash with names above.
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace lumora {

namespace {

// A watcher that does not answer by then shows no item either.
constexpr int kWatcherTimeoutMs = 1000;

// Travels from callback to callback as user data until act takes ownership; pending points at the
// static flag in on_delete.
struct CloseRequest {
  App* app;
  GtkWindow* window;
  bool* pending;
};

TrayPresence xembed_tray(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  // On a display that is not X11, such as Wayland, the bus answer alone decides.
  if (!GDK_IS_X11_DISPLAY(display)) return TrayPresence::Absent;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const std::string selection = system_tray_selection(XDefaultScreen(x));
  Atom atom = gdk_x11_get_xatom_by_name_for_display(display, selection.c_str());
  return XGetSelectionOwner(x, atom) != None ? TrayPresence::Present : TrayPresence::Absent;
#else
  (void)window;
  return TrayPresence::Absent;
#endif
}

// The X tray is looked up again here, as it may have come or gone while the bus was answering.
void act(CloseRequest* request, TrayPresence status_notifier_host) {
  std::unique_ptr<CloseRequest> owned(request);
  *request->pending = false;
  if (decide_close(status_notifier_host, xembed_tray(request->window)) == CloseAction::Hide)
    gtk_widget_hide(GTK_WIDGET(request->window));
  else
    quit_program(*request->app);
}

void on_host_property(GObject* source, GAsyncResult* result, gpointer data) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  TrayPresence host = TrayPresence::Absent;
  if (reply) {
    g_autoptr(GVariant) value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // A property that is not a boolean counts as no host.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value))
      host = TrayPresence::Present;
  } else {
    g_debug("no tray host: %s", error->message);
  }
  act(static_cast<CloseRequest*>(data), host);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_finish(result, &error);
  if (!bus) {
    g_debug("no session bus to look for a tray host: %s", error->message);
    act(static_cast<CloseRequest*>(data), TrayPresence::Absent);
    return;
  }
  // NO_AUTO_START keeps the question from launching a watcher; with none running the call fails,
  // which counts as Absent.
  g_dbus_connection_call(bus, kWatcherBusName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kWatcherBusName, "IsStatusNotifierHostRegistered"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kWatcherTimeoutMs, nullptr,
                         on_host_property, data);
}

gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
  // The close is always cancelled here; hiding or quitting follows once the
  // watcher has answered, without blocking the GUI loop meanwhile.
  static bool pending = false;
  // A second close during the wait is swallowed, so one wait leads to one action.
  if (pending) return TRUE;
  auto* request = new CloseRequest{static_cast<App*>(data), GTK_WINDOW(widget), &pending};
  if (xembed_tray(request->window) == TrayPresence::Present) {
    // Absent does no harm here: act finds the X tray itself, and one tray is enough to hide.
    act(request, TrayPresence::Absent);
    return TRUE;
  }
  pending = true;
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, request);
  return TRUE;
}

}  // namespace

void install_close_policy(App& app, GtkWindow* window) {
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &app);
}

}  // namespace lumora
