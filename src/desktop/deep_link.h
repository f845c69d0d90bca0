// Deep links: the intake of launch arguments, the "deep-link://new-url"
// announcement, and the handler that finishes a login in the main window.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app.h"

namespace lumora {

inline constexpr const char* kDeepLinkEvent = "deep-link://new-url";

// Shared state of the facility: the desktop schemes it accepts, in order.
struct DeepLinkState {
  std::vector<std::string> schemes;
  // The link on the first instance's own command line, kept until the
  // window exists: a login whose return started the program is finished.
  std::optional<std::string> own_link;
};

// Pure: the link carried by argv (program path first), serialised, when
// argv holds exactly one argument and it is an absolute URL of one of schemes.
std::optional<std::string> launch_link(const std::vector<std::string>& argv, const std::vector<std::string>& schemes);

// Pure: the value of the first "code" pair of a form-urlencoded query.
std::optional<std::string> read_code(std::string_view query);

// Pure: at most 100 bytes of ASCII letters, digits, '-' and '_'.
bool is_acceptable_code(std::string_view code);

// Pure: the desktop-login page for a code, when the code is acceptable.
std::optional<std::string> desktop_login_url(std::string_view service_origin, std::string_view code);

// Offers argv to the facility: announces the link it carries, if any.
void take_launch_arguments(App& app, const std::vector<std::string>& argv);

// The native listener of the announcement: for each lumora URL, navigate to
// the desktop-login page when it carries an acceptable code, then show the
// window. Any thread; window work is posted to the GUI loop.
void handle_deep_link_urls(App& app, const std::string& payload);

// Start-up component: keeps DeepLinkState and the link among the process's
// own arguments, if any.
Component deep_link_component();

// The set-up step's part, once the window exists: attaches
// handle_deep_link_urls to the announcement, then announces the process's
// own link, once.
void listen_for_deep_links(App& app);

}  // namespace lumora
