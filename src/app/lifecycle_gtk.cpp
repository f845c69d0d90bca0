#include "app/lifecycle_gtk.h"

#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>

#include "app/app_gtk.h"
#include "desktop/scheme_registration_gtk.h"
#include "desktop/session_bus_gtk.h"
#include "presence/presence.h"
#include "tray/tray_indicator_gtk.h"

namespace lumora {

void quit_program(App& app) {
  // Exit skips destructors, so the folder goes now.
  if (Indicator* indicator = app.indicator()) indicator->remove_icon_file();
  end_registration_tools();
  app.presence().enqueue(PresenceRequest::clear());
  app.request_exit(0);
}

void quit_on_signals(App& app) {
  for (int signal : kQuitSignals)
    g_unix_signal_add(
        signal,
        [](gpointer data) -> gboolean {
          quit_program(*static_cast<App*>(data));
          return G_SOURCE_CONTINUE;
        },
        &app);
}

void quit_when_session_bus_closes(App& app) {
  // Held for the whole process: every g_bus_get in it hands out this object.
  GDBusConnection* bus = shared_session_bus(kSessionBusBound);
  if (!bus) return;
  // Otherwise GDBus raises SIGTERM on close, with nothing said.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  g_signal_connect(bus, "closed", G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer data) {
                     std::fprintf(stderr, "%s\n", kBusClosedLine);
                     std::fflush(stderr);
                     quit_program(*static_cast<App*>(data));
                   }),
                   &app);
}

}  // namespace lumora
