// The window's keys. They are looked at on the window before the web view
// sees them, so no page can swallow them.
#pragma once

#include "window/window_keys.h"

typedef struct _GtkWindow GtkWindow;

namespace lumora {

class App;

// Connects the keys on the main window. GUI thread.
void install_shortcuts(App& app, GtkWindow* window);

}  // namespace lumora
