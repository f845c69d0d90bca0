// The tray icon and its menu: the way back to a hidden window, the two
// playback controls for the page, and the only way to quit.
#pragma once
#include "platform/result.h"
#include "tray/tray_menu.h"

namespace lumora {

class App;

// Does what a menu item asks. GUI thread.
void run_tray_action(App& app, TrayAction action);

// Creates the menu and the icon (AppIndicator id "lumora-tray"). GUI thread,
// once, after the main window. A desktop without any AppIndicator library
// ends the process; other failures come back as an error. Outside X11 the
// icon is made once a StatusNotifierWatcher is on the bus.
Result<void> create_tray(App& app);

}  // namespace lumora
