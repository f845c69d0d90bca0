// What the tray's menu does, and the names the indicator library and the
// panel's tray host go by: plain values, decided apart from the toolkit.
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

struct TrayItem {
  std::string_view id;
  std::string_view label;
};

// The menu, top to bottom.
inline constexpr std::array<TrayItem, 4> kTrayItems{{
    {"open", "Abrir o Lumora"},
    {"toggle", "Tocar / Pausar"},
    {"next", "Próxima"},
    {"quit", "Sair"},
}};

enum class TrayAction { None, ShowWindow, PageEventToggle, PageEventNext, Quit };

// Pure: what a menu activation does; ids are compared byte for byte. The
// AppIndicator tray reports no clicks on the icon, so the menu is the only
// way in.
TrayAction menu_action(std::string_view item_id);

// The panel's tray host on the session bus (its interface has the same
// name): the tray registers with it, the close policy asks it for a host.
inline constexpr const char* kWatcherBusName = "org.kde.StatusNotifierWatcher";
inline constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// Tried in this order; the first that loads is used.
inline constexpr std::array<const char*, 4> kIndicatorLibraries{
    "libayatana-appindicator3.so.1",
    "libappindicator3.so.1",
    "libayatana-appindicator3.so",
    "libappindicator3.so",
};

// Pure: the fatal message when no library loads, one error per failed name.
std::string indicator_load_failure(const std::vector<std::string>& errors);

// The Ayatana library of Debian 13 warns at every start that it is
// deprecated; its successor is not packaged there, so to a user the line is
// noise. Only this one message of the library's log domain is dropped.
inline constexpr const char* kIndicatorLogDomain = "libayatana-appindicator";
inline constexpr std::string_view kIndicatorDeprecation =
    "libayatana-appindicator is deprecated. Please use libayatana-appindicator-glib in newly written code.";

// Pure: the object path under which the indicator library exports item id.
std::string indicator_object_path(std::string_view id);

}  // namespace lumora
