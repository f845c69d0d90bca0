#include "desktop/deep_link.h"

#include <glib.h>

#include <nlohmann/json.hpp>

#include "main_window.h"
#include "platform/url.h"

namespace lumora {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// '+' as space, then percent-decoding; a '%' without two hex digits stays.
std::string form_decode(std::string_view text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      bytes += char(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  g_autofree char* valid = g_utf8_make_valid(bytes.data(), gssize(bytes.size()));
  return valid;
}

}  // namespace

std::optional<std::string> launch_link(const std::vector<std::string>& argv, const std::vector<std::string>& schemes) {
  if (argv.size() != 2) return std::nullopt;
  auto url = Url::parse(argv[1]);
  if (!url) return std::nullopt;
  for (const auto& scheme : schemes)
    if (url->scheme() == scheme) return url->href();
  return std::nullopt;
}

std::optional<std::string> read_code(std::string_view query) {
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
    if (piece.empty()) continue;
    auto eq = piece.find('=');
    std::string_view name = piece.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    if (form_decode(name) == "code") return form_decode(value);
  }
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

void take_launch_arguments(App& app, const std::vector<std::string>& argv) {
  auto state = app.state().try_get<DeepLinkState>();
  if (!state) return;
  auto link = launch_link(argv, state->schemes);
  if (!link) return;
  nlohmann::json payload = nlohmann::json::array({*link});
  app.emit(kDeepLinkEvent, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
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
            app.state().manage(std::make_shared<DeepLinkState>(DeepLinkState{app.config().deep_link.desktop_schemes}));
            // Nobody listens yet: a link on the first instance's own command line has no effect.
            take_launch_arguments(app, app.argv());
            return {};
          }};
}

void listen_for_deep_links(App& app) {
  app.listen(kDeepLinkEvent, [&app](const std::string& payload) { handle_deep_link_urls(app, payload); });
}

}  // namespace lumora
