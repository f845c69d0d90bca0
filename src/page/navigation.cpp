#include "page/navigation.h"

#include <array>
#include <string_view>

namespace lumora {

AllowedHosts allowed_hosts(const ShellConfig& config) {
  auto origin = Url::parse(config.service_origin);
  return {origin ? origin->host() : std::string(), "lumora.localhost", config.discord_web_host,
          Origin::parse(config.service_origin)};
}

namespace {

bool openable(const Url& url) {
  static constexpr std::array<std::string_view, 4> schemes{"http", "https", "mailto", "tel"};
  for (auto scheme : schemes)
    if (url.scheme() == scheme) return true;
  return false;
}

}  // namespace

NavigationDecision decide_navigation(const Url& url, const AllowedHosts& hosts) {
  // A web view cannot show mailto: or tel:; loading one would replace the
  // page with an error page, so they go to the desktop with or without a host.
  if ((url.scheme() == "mailto" || url.scheme() == "tel") && !url.has_host()) return NavigationDecision::RefuseAndOpen;
  // A file: URL's empty host counts as none, like about: and data:.
  const std::string host = url.host();
  if (!url.has_host() || (host.empty() && url.scheme() == "file")) return NavigationDecision::Allow;
  if (host == hosts.service_host) return NavigationDecision::Allow;
  // Any host that ends in "." + the apex host, "." + apex itself included.
  if (host.size() > hosts.service_host.size() && host.ends_with(hosts.service_host) &&
      host[host.size() - hosts.service_host.size() - 1] == '.')
    return NavigationDecision::Allow;
  for (const auto& exact : {std::string("localhost"), hosts.local_asset_host, hosts.discord_web_host})
    if (host == exact) return NavigationDecision::Allow;
  // Only what a browser, mail program or dialer opens leaves the window;
  // a page must not be able to start arbitrary desktop handlers.
  return openable(url) ? NavigationDecision::RefuseAndOpen : NavigationDecision::Refuse;
}

NewWindowDecision decide_new_window(const Url& url, const AllowedHosts& hosts) {
  if (hosts.service_origin && Origin::of(url) == hosts.service_origin) return NewWindowDecision::LoadInWindow;
  return openable(url) ? NewWindowDecision::Open : NewWindowDecision::Nothing;
}

}  // namespace lumora
