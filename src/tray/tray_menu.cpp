/*
 * Maps menu ids to actions, joins library load errors into one message and derives an item's
 * object path, all without touching the toolkit or any shared state.
 */
#include "tray/tray_menu.h"

#include <glib.h>

namespace lumora {

TrayAction menu_action(std::string_view item_id) {
  if (item_id == "open") return TrayAction::ShowWindow;
  if (item_id == "toggle") return TrayAction::PageEventToggle;
  if (item_id == "next") return TrayAction::PageEventNext;
  if (item_id == "quit") return TrayAction::Quit;
  return TrayAction::None;
}

std::string indicator_load_failure(const std::vector<std::string>& errors) {
  std::string message = "Failed to load ayatana-appindicator3 or appindicator3 dynamic library";
  for (const auto& error : errors) message += "\n" + error;
  return message;
}

// Bytes other than ASCII letters and digits become underscores, so "lumora-tray" ends the path as
// "lumora_tray".
std::string indicator_object_path(std::string_view id) {
  std::string path = "/org/ayatana/NotificationItem/";
  for (char c : id) path += g_ascii_isalnum(c) ? c : '_';
  return path;
}

}  // namespace lumora
