// Follows the desktop's light or dark preference: GTK's title bar takes the
// dark theme when the session is dark, and WebKit reports the same to pages
// as prefers-color-scheme.
#pragma once

namespace lumora {

// Asks the settings portal (org.freedesktop.appearance color-scheme) on the
// session bus, else GNOME's org.gnome.desktop.interface color-scheme when
// that schema is installed, and follows changes for the rest of the run.
// Never waits: the answer arrives later and is applied on the GUI thread.
// GUI thread, once, after GTK has started.
void follow_color_scheme();

}  // namespace lumora
