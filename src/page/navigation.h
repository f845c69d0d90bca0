// The main window's navigation policy: which hosts the window may show.
#pragma once
#include <string>

#include "app/config.h"
#include "platform/url.h"

namespace lumora {

// The hosts the window may show besides subdomains of the service host.
struct AllowedHosts {
  std::string service_host;  // apex host of the service origin
  std::string local_asset_host;
  std::string discord_web_host;
};

// The allowed hosts of a build, read from its configuration.
AllowedHosts allowed_hosts(const ShellConfig& config);

enum class NavigationDecision { Allow, RefuseAndOpen, Refuse };

// Pure: whether the window may navigate to url, and if not, whether the
// URL goes to the desktop's default handler (only http, https, mailto, tel).
NavigationDecision decide_navigation(const Url& url, const AllowedHosts& hosts);

}  // namespace lumora
