// Runs the page's three commands: presence, clear_presence, open_login.
#pragma once
#include <string_view>

#include "bridge/call.h"
#include "bridge/commands.h"

namespace lumora {

class App;

// Runs a call that the access tables let through and answers it through
// respond exactly once: "Command <cmd> not found" for a name not ours.
// GUI thread.
void run_command(App& app, std::string_view cmd, const bridge::Payload& payload, const bridge::Responder& respond);

}  // namespace lumora
