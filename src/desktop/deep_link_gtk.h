// Deep links in the application: the facility's start-up component, and
// the handler that finishes a login in the main window.
#pragma once
#include <string>
#include <vector>

#include "app/app_gtk.h"
#include "desktop/deep_link.h"

namespace lumora {

// The native listener of the intake: for each lumora URL, navigate to the
// desktop-login page when it carries an acceptable code, then show the
// window. Does nothing at all when any entry is not an absolute URL. Any
// thread; window work is posted to the GUI loop.
void handle_deep_link_urls(App& app, const std::vector<std::string>& urls);

// Start-up component: gives the intake its schemes.
Component deep_link_component();

// The set-up step's part, once the window exists: attaches
// handle_deep_link_urls to the intake, then offers it the process's own
// arguments, once.
void listen_for_deep_links(App& app);

}  // namespace lumora
