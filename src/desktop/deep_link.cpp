/*
 * Finds the link in a launch's arguments, extracts and checks login codes, and passes links on to
 * listeners. DeepLinkIntake runs launch_link against its schemes, while read_code and
 * desktop_login_url are separate steps for whoever handles the link. mutex_ guards both the
 * schemes and the listeners. Links are not stored, so init and listen must come before the
 * arguments are offered.
 */
#include "desktop/deep_link.h"

#include <glib.h>

#include "platform/url.h"

namespace lumora {

std::optional<std::string> launch_link(const std::vector<std::string>& argv, const std::vector<std::string>& schemes) {
  // The program path is argv[0], so a link accompanied by any further argument is not taken.
  if (argv.size() != 2) return std::nullopt;
  auto url = Url::parse(argv[1]);
  if (!url) return std::nullopt;
  for (const auto& scheme : schemes)
    if (url->scheme() == scheme) return url->href();
  return std::nullopt;
}

std::optional<std::string> read_code(std::string_view query) {
  // The first match wins: code=a&code=b gives a. The value can be moved because the parsed list is
  // a temporary.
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
  // Checked before joining: the allowed characters need no escaping and cannot end the value or
  // add another parameter.
  if (!is_acceptable_code(code)) return std::nullopt;
  auto url = Url::parse(std::string(service_origin) + "/auth/desktop?code=" + std::string(code));
  if (!url) return std::nullopt;
  return url->href();
}

void DeepLinkIntake::init(std::vector<std::string> schemes) {
  std::lock_guard lock(mutex_);
  schemes_ = std::move(schemes);
}

void DeepLinkIntake::listen(Listener listener) {
  std::lock_guard lock(mutex_);
  listeners_.push_back(std::move(listener));
}

void DeepLinkIntake::take_launch_arguments(const std::vector<std::string>& argv) {
  std::optional<std::string> link;
  std::vector<Listener> listeners;
  {
    // Copied out so a listener may itself listen or offer arguments.
    std::lock_guard lock(mutex_);
    // Before init there are no schemes to match, and the arguments are not kept for later.
    if (!schemes_) return;
    link = launch_link(argv, *schemes_);
    listeners = listeners_;
  }
  if (!link) return;
  const std::vector<std::string> urls{*link};
  // Runs over the copy with the lock released, so a listener added during this loop first hears
  // the next link.
  for (auto& listener : listeners) listener(urls);
}

}  // namespace lumora
