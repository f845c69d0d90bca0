#include "desktop/deep_link.h"

#include <glib.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "main_window.h"
#include "platform/url.h"

namespace lumora {

std::optional<std::string> launch_link(const std::vector<std::string>& argv, const std::vector<std::string>& schemes) {
  if (argv.size() != 2) return std::nullopt;
  auto url = Url::parse(argv[1]);
  if (!url) return std::nullopt;
  for (const auto& scheme : schemes)
    if (url->scheme() == scheme) return url->href();
  return std::nullopt;
}

std::optional<std::string> read_code(std::string_view query) {
  for (auto& [name, value] : parse_form_urlencoded(query))
    if (name == "code") return std::move(value);
  return std::nullopt;
}

bool is_acceptable_code(std::string_view code) {
  if (code.size() > 100) return false;
  for (char c : code)
    if (!g_ascii_isalnum(c) && c != '-' && c != '_') return false;
  return true;
}

std::optional<std::string> desktop_login_url(std::string_view service_origin, std::string_view code) {
  if (!is_acceptable_code(code)) return std::nullopt;
  auto url = Url::parse(std::string(service_origin) + "/auth/desktop?code=" + std::string(code));
  if (!url) return std::nullopt;
  return url->href();
}

namespace {

void announce(App& app, const std::string& link) {
  nlohmann::json payload = nlohmann::json::array({link});
  app.emit(kDeepLinkEvent, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace

void take_launch_arguments(App& app, const std::vector<std::string>& argv) {
  auto state = app.state().try_get<DeepLinkState>();
  if (!state) return;
  if (auto link = launch_link(argv, state->schemes)) announce(app, *link);
}

void handle_deep_link_urls(App& app, const std::string& payload) {
  auto json = nlohmann::json::parse(payload, nullptr, false);
  if (!json.is_array()) return;
  std::vector<Url> urls;
  for (const auto& item : json) {
    if (!item.is_string()) return;
    auto url = Url::parse(item.get<std::string>());
    if (!url) return;
    urls.push_back(std::move(*url));
  }
  for (const auto& url : urls) {
    if (url.scheme() != "lumora") continue;
    if (auto code = url.query() ? read_code(*url.query()) : std::nullopt)
      if (auto target = desktop_login_url(app.config().service_origin, *code))
        navigate_main_window(app, *target);  // does nothing before the window exists
    show_main_window(app);
  }
}

Component deep_link_component() {
  return {.name = "deep-link", .init = [](App& app) -> Result<void> {
            const auto& schemes = app.config().deep_link.desktop_schemes;
            // Nobody listens yet and there is no window: the link waits for the set-up step.
            app.state().manage(std::make_shared<DeepLinkState>(DeepLinkState{schemes, launch_link(app.argv(), schemes)}));
            return {};
          }};
}

void listen_for_deep_links(App& app) {
  app.listen(kDeepLinkEvent, [&app](const std::string& payload) { handle_deep_link_urls(app, payload); });
  if (auto state = app.state().try_get<DeepLinkState>(); state && state->own_link) {
    const std::string link = *std::exchange(state->own_link, std::nullopt);
    announce(app, link);
  }
}

}  // namespace lumora
