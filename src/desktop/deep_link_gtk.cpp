#include "desktop/deep_link_gtk.h"

#include <algorithm>

#include "platform/url.h"
#include "window/main_window_gtk.h"

namespace lumora {

void handle_deep_link_urls(App& app, const std::vector<std::string>& urls) {
  std::vector<Url> parsed;
  for (const auto& text : urls) {
    auto url = Url::parse(text);
    if (!url) return;
    parsed.push_back(std::move(*url));
  }
  const auto& schemes = app.config().deep_link.desktop_schemes;
  for (const auto& url : parsed) {
    if (std::find(schemes.begin(), schemes.end(), url.scheme()) == schemes.end()) continue;
    if (auto code = url.query() ? read_code(*url.query()) : std::nullopt)
      if (auto target = desktop_login_url(app.config().service_origin, *code))
        navigate_main_window(app, *target);  // does nothing before the window exists
    show_main_window(app);
  }
}

Component deep_link_component() {
  return {.name = "deep-link", .init = [](App& app) -> Result<void> {
            app.deep_links().init(app.config().deep_link.desktop_schemes);
            return {};
          }};
}

void listen_for_deep_links(App& app) {
  app.deep_links().listen([&app](const std::vector<std::string>& urls) { handle_deep_link_urls(app, urls); });
  // A link on the first instance's own command line (a login whose return
  // started the program) is acted on once, now that the window exists.
  app.deep_links().take_launch_arguments(app.argv());
}

}  // namespace lumora
