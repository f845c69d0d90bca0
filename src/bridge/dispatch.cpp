#include "bridge/dispatch.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "app.h"
#include "bridge/invoke_key.h"

namespace lumora::bridge {

std::string wrong_key_line(std::string_view cmd) {
  std::string name;
  for (unsigned char c : cmd.substr(0, 200)) {
    if (c < 0x20 || c == 0x7f || c == '\\') {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      name += escaped;
    } else {
      name += char(c);
    }
  }
  if (cmd.size() > 200) name += "...";
  return "lumora: dropped a call to command \"" + name + "\": it carried a wrong invoke key\n";
}

bool key_accepted(std::string_view cmd, std::string_view received_key) {
  if (same_key(invoke_key(), received_key)) return true;
  std::string line = wrong_key_line(cmd);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  return false;
}

std::optional<Reply> refusal(const AccessTable& table, std::string_view cmd, std::string_view window_label,
                             std::string_view webview_label, const CallOrigin& origin) {
  if (table.allows(cmd, window_label, webview_label, origin)) return std::nullopt;
  return Reply::error("Command " + std::string(cmd) + " not allowed by ACL");
}

void run_command(App& app, const std::string& cmd, const Payload& payload, Responder respond) {
  const auto& handler = app.command_handler();
  if (handler && handler(app, cmd, payload, respond) == Handled::Yes) return;
  respond(Reply::error("Command " + cmd + " not found"));
}

namespace {
std::string label_of(GObject* object) {
  auto* label = object ? static_cast<const char*>(g_object_get_data(object, kLabelKey)) : nullptr;
  return label ? label : "";
}
}  // namespace

std::string webview_label_of(WebKitWebView* view) { return label_of(G_OBJECT(view)); }

std::string window_label_of(WebKitWebView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return gtk_widget_is_toplevel(top) ? label_of(G_OBJECT(top)) : "";
}

}  // namespace lumora::bridge
