// The one window, "main"; its navigation policy is in page/navigation.h.
#pragma once
#include <string>

#include "platform/result.h"

namespace lumora {

class App;

// Creates the window and its web view and starts loading the service. GUI thread.
Result<void> create_main_window(App& app);

// Unminimise, show, focus; from any thread (posted when off the GUI thread).
void show_main_window(App& app);

// Loads url in the main window; from any thread (posted when off the GUI thread).
void navigate_main_window(App& app, const std::string& url);

}  // namespace lumora
