// The page's three commands by name, and the login address open_login
// opens: plain values, decided apart from the toolkit.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace lumora {

enum class Command { Presence, ClearPresence, OpenLogin };
// Exact, case-sensitive names; anything else is not ours.
std::optional<Command> find_command(std::string_view name);

// 20 to 64 characters from [A-Za-z0-9_-]: safe to put in a URL unescaped.
bool nonce_usable(std::string_view nonce);
// The browser login page; "login desconhecido" for any provider but "google".
// An unusable nonce is left out silently.
Result<std::string> login_url(std::string_view service_origin, std::string_view provider,
                              std::optional<std::string_view> nonce);

}  // namespace lumora
