// The tray icon and its menu: the way back to a hidden window, the two
// playback controls for the page, and the only way to quit.
#pragma once
#include <array>
#include <string_view>

#include "platform/result.h"

namespace lumora {

class App;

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

// Runs an action. GUI thread.
void perform(App& app, TrayAction action);

// Creates the menu and the icon (AppIndicator id "lumora-tray"). GUI thread,
// once, after the main window. A desktop without any AppIndicator library
// ends the process; other failures come back as an error.
Result<void> create_tray(App& app);

}  // namespace lumora
