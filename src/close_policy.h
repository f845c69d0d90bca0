// What a close request does: hide the window while a tray can show our
// item (the way back), else quit, so a desktop without a tray never traps
// the program hidden with no way to reach or end it.
#pragma once
#include <string>

typedef struct _GtkWindow GtkWindow;

namespace lumora {

class App;

enum class TrayPresence { Absent, Present };
enum class CloseAction { Hide, Quit };

// Pure: hide while either kind of tray is there.
CloseAction decide_close(TrayPresence status_notifier_host, TrayPresence xembed_tray);

// Pure: the X selection a system tray owns on screen number screen.
std::string system_tray_selection(int screen);

// Answers close requests on window: decided at each request, from the X
// tray selection (read at once) and the StatusNotifierWatcher's host
// property (asked asynchronously, bounded by a short timeout). GUI thread.
void install_close_policy(App& app, GtkWindow* window);

}  // namespace lumora
