// What the tray's menu and icon do, and the names the indicator library
// goes by: plain values, decided apart from the toolkit.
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

// Pure: what a menu activation does; ids are compared byte for byte.
TrayAction menu_action(std::string_view item_id);

enum class IconEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

struct IconEvent {
  IconEventKind kind;
  MouseButton button = MouseButton::Left;  // Click only
  ButtonState state = ButtonState::Up;     // Click only
};

// Pure: a released left click on the icon shows the window; nothing else
// does. The AppIndicator tray reports no icon events at all, so there the
// menu's "open" item is the way back.
TrayAction icon_action(const IconEvent& event);

// Tried in this order; the first that loads is used.
inline constexpr std::array<const char*, 4> kIndicatorLibraries{
    "libayatana-appindicator3.so.1",
    "libappindicator3.so.1",
    "libayatana-appindicator3.so",
    "libappindicator3.so",
};

// Pure: the fatal message when no library loads, one error per failed name.
std::string indicator_load_failure(const std::vector<std::string>& errors);

// Pure: the object path under which the indicator library exports item id.
std::string indicator_object_path(std::string_view id);

}  // namespace lumora
