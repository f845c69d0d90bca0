// The glue that keeps the main window's state between runs: read at
// creation, saved shortly after each change and once more at exit.
#pragma once
#include <optional>
#include <string>

#include "window/window_state.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace lumora {

class App;

// The state file: <user state folder>/<app id>/window-state.
std::string window_state_path(const std::string& app_id);

// The state file's bytes, at most kMaxWindowStateBytes + 1 of them (more
// makes it damaged); nullopt when there is none.
Result<std::optional<std::string>> read_window_state_file(const std::string& path);

// The saved state, or nullopt when there is none; a damaged or unreadable
// file is ignored with one debug line that says what is wrong.
std::optional<WindowState> load_window_state(const std::string& path);

// Sizes, places, maximises and zooms a window that is not shown yet: at the
// saved position when it still lies on a monitor, else centred on the
// primary monitor's work area and fitted to it; with nothing saved, as the
// first window. Returns the state as placed, the one to remember from. GUI
// thread.
WindowState apply_window_state(GtkWindow* window, WebKitWebView* view, const std::optional<WindowState>& saved);

// Follows the window's size, position, maximised state and zoom from now
// on and saves them to path: 500 ms after the last change, off the GUI
// thread, and synchronously on the exit event. GUI thread, once.
void remember_window_state(App& app, GtkWindow* window, WebKitWebView* view, const std::string& path,
                           const WindowState& initial);

}  // namespace lumora
