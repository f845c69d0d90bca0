// The one window, "main", and its navigation policy.
#pragma once
#include <string>

#include "platform/result.h"
#include "platform/url.h"

namespace lumora {

class App;

// The hosts the window may show besides subdomains of the service host.
struct AllowedHosts {
  std::string service_host;  // apex host of the service origin
  std::string local_asset_host;
  std::string discord_web_host;
};

enum class NavigationDecision { Allow, RefuseAndOpen, Refuse };

// Pure: whether the window may navigate to url, and if not, whether the
// URL goes to the desktop's default handler (only http, https, mailto, tel).
NavigationDecision decide_navigation(const Url& url, const AllowedHosts& hosts);

// Creates the window and its web view and starts loading the service. GUI thread.
Result<void> create_main_window(App& app);

// Unminimise, show, focus; from any thread (posted when off the GUI thread).
void show_main_window(App& app);

// Loads url in the main window; from any thread (posted when off the GUI thread).
void navigate_main_window(App& app, const std::string& url);

}  // namespace lumora
