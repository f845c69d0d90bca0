// The main window's navigation policy: which hosts the window may show.
#pragma once
#include <optional>
#include <string>

#include "app/config.h"
#include "platform/origin.h"
#include "platform/url.h"

namespace lumora {

// The hosts the window may show besides subdomains of the service host.
struct AllowedHosts {
  std::string service_host;  // apex host of the service origin
  std::string local_asset_host;
  std::string discord_web_host;
  std::optional<Origin> service_origin;
};

// The allowed hosts of a build, read from its configuration.
AllowedHosts allowed_hosts(const ShellConfig& config);

enum class NavigationDecision { Allow, RefuseAndOpen, Refuse };

// Pure: whether the window may navigate to url, and if not, whether the
// URL goes to the desktop's default handler (only http, https, mailto, tel).
NavigationDecision decide_navigation(const Url& url, const AllowedHosts& hosts);

enum class NewWindowDecision { LoadInWindow, Open, Nothing };

// Pure: what a request for a new window (a target "_blank" link, a Ctrl- or
// Shift-click, window.open) becomes: a page of the service's own origin
// loads in the window, what a browser, mail program or dialer opens goes to
// the desktop, anything else opens nothing. There is one window.
NewWindowDecision decide_new_window(const Url& url, const AllowedHosts& hosts);

}  // namespace lumora
