// The page's three commands: presence, clear_presence, open_login.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/call.h"
#include "platform/result.h"
#include "presence/presence.h"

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

// What the commands reach outside themselves.
struct CommandServices {
  std::function<void(PresenceRequest)> enqueue;
  std::function<Result<void>(std::string_view url)> open_url;
  std::string service_origin;
};

// The three commands over plain services; answers through respond exactly
// once for our names, and not at all otherwise.
bridge::Handled dispatch_command(const CommandServices& services, std::string_view cmd,
                                 const bridge::Payload& payload, bridge::Responder& respond);

// The bridge's command handler: Presence from shared state, the desktop opener.
bridge::Handled handle_command(App& app, std::string_view cmd, const bridge::Payload& payload,
                               bridge::Responder& respond);

}  // namespace lumora
