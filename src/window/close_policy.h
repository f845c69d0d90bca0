// What a close request does: hide the window while a tray can show our
// item (the way back), else quit, so a desktop without a tray never traps
// the program hidden with no way to reach or end it.
#pragma once
#include <string>

namespace lumora {

enum class TrayPresence { Absent, Present };
enum class CloseAction { Hide, Quit };

// Pure: hide while either kind of tray is there.
CloseAction decide_close(TrayPresence status_notifier_host, TrayPresence xembed_tray);

// Pure: the X selection a system tray owns on screen number screen.
std::string system_tray_selection(int screen);

}  // namespace lumora
