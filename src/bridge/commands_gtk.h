// The page's three commands: presence, clear_presence, open_login.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "bridge/call.h"
#include "platform/result.h"

namespace lumora {

class App;

enum class Command { Presence, ClearPresence, OpenLogin };
// Exact, case-sensitive names; anything else is not ours.
std::optional<Command> find_command(std::string_view name);

// 20 to 64 characters from [A-Za-z0-9_-]: safe to put in a URL unescaped.
bool nonce_usable(std::string_view nonce);
// The browser login page; "login desconhecido" for any provider but "google".
// An unusable nonce is left out silently.
Result<std::string> login_url(std::string_view service_origin, std::string_view provider,
                              std::optional<std::string_view> nonce);

// Runs a call that the access tables let through and answers it through
// respond exactly once: "Command <cmd> not found" for a name not ours.
// GUI thread.
void run_command(App& app, std::string_view cmd, const bridge::Payload& payload, const bridge::Responder& respond);

}  // namespace lumora
