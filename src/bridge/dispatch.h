// The steps every page call takes once its transport has read it: the key,
// the access decision, the command handler.
#pragma once
#include <string>
#include <string_view>

#include "bridge/access_table.h"
#include "bridge/call.h"

typedef struct _WebKitWebView WebKitWebView;

namespace lumora::bridge {

// The compiled tables and the application, for the lifetime of the process.
struct Bridge {
  App& app;
  AccessTable table;
};

// The one line written for a call with a wrong key: it names the command
// (escaped, so it stays one line) and neither key.
std::string wrong_key_line(std::string_view cmd);

// Compares the keys; on a mismatch writes wrong_key_line to standard error.
bool key_accepted(std::string_view cmd, std::string_view received_key);

// "Command <cmd> not allowed by ACL" unless the tables grant the call.
std::optional<Reply> refusal(const AccessTable& table, std::string_view cmd, std::string_view window_label,
                             std::string_view webview_label, const CallOrigin& origin);

// Hands the call to the application's command handler; answers
// "Command <cmd> not found" for a name it does not know.
void run_command(App& app, const std::string& cmd, const Payload& payload, Responder respond);

// The labels that the window and web view carry ("" when none).
std::string window_label_of(WebKitWebView* view);
std::string webview_label_of(WebKitWebView* view);

}  // namespace lumora::bridge
