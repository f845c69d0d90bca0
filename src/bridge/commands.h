// The page's three commands by name, the program's own media_report and
// print_page, and the login address open_login opens: plain values,
// decided apart from the toolkit.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace lumora {

// MediaReport and PrintPage are no commands of the page's: the program's
// media and print scripts in the service's document send them, through the
// same key and access check.
enum class Command { Presence, ClearPresence, OpenLogin, MediaReport, PrintPage };
// Exact, case-sensitive names; anything else is not ours.
std::optional<Command> find_command(std::string_view name);

// 20 to 64 characters from [A-Za-z0-9_-]: safe to put in a URL unescaped.
bool nonce_usable(std::string_view nonce);
// open_login's answer when no press of the user's is there to start it: a
// page alone must not open the browser, let alone again and again.
inline constexpr std::string_view kLoginNeedsActivation = "o login só abre com um clique ou uma tecla";
// print_page's answer in the same case.
inline constexpr std::string_view kPrintNeedsActivation = "a impressão só abre com um clique ou uma tecla";

// The browser login page; "login desconhecido" for any provider but "google".
// An unusable nonce is left out silently.
Result<std::string> login_url(std::string_view service_origin, std::string_view provider,
                              std::optional<std::string_view> nonce);

}  // namespace lumora
