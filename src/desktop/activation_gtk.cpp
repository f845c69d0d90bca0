#include "desktop/activation_gtk.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace lumora {

namespace {
DisplayKind kind_of(GdkDisplay* display) {
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) return DisplayKind::Wayland;
#endif
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) return DisplayKind::X11;
#endif
  return DisplayKind::Other;
}
}  // namespace

void use_activation_token(App& app, const LaunchTokens& tokens) {
  GtkWindow* window = app.main_window();
  if (!window) return;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  const DisplayKind kind = kind_of(display);
  const auto token = token_for(tokens, kind);
  if (!token) return;
#ifdef GDK_WINDOWING_WAYLAND
  // Spent by the next focus request, which gtk_window_present makes.
  if (kind == DisplayKind::Wayland) gdk_wayland_display_set_startup_notification_id(display, token->c_str());
#endif
  // Sets the window's user time from the token's _TIME part, which the next
  // present sends along, and ends the launcher's startup sequence.
  if (kind == DisplayKind::X11) gtk_window_set_startup_id(window, token->c_str());
}

}  // namespace lumora
