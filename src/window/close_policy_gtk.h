// The glue of the close policy: the window's close requests.
#pragma once

#include "window/close_policy.h"

typedef struct _GtkWindow GtkWindow;

namespace lumora {

class App;

// Answers close requests on window: decided at each request, from the X
// tray selection (read at once) and the StatusNotifierWatcher's host
// property (asked asynchronously, bounded by a short timeout). GUI thread.
void install_close_policy(App& app, GtkWindow* window);

}  // namespace lumora
