// The window's keys and what each does: a pure table over X keysyms.
#pragma once
#include <cstdint>
#include <span>

namespace lumora {

enum class Shortcut {
  None,
  Quit,               // Ctrl+Q
  Close,              // Ctrl+W: like the title bar's close button
  Reload,             // Ctrl+R, F5
  ReloadBypassCache,  // Ctrl+Shift+R
  ToggleFullscreen,   // F11
  ZoomIn,             // Ctrl+plus, Ctrl+equal, Ctrl+keypad plus
  ZoomOut,            // Ctrl+minus, Ctrl+keypad minus
  ZoomReset,          // Ctrl+0, Ctrl+keypad 0
};

// Modifier keys held, as bits.
enum KeyModifier : unsigned { kNoModifier = 0, kShift = 1, kControl = 2, kAlt = 4, kSuper = 8 };

// Pure: the shortcut of the first of keyvals (X keysyms) that has one.
// Pass the event's own keyval first, then the same physical key's keysyms
// in the other layouts, so Ctrl+Q works with a non-Latin layout too.
Shortcut shortcut_for(std::span<const uint32_t> keyvals, unsigned modifiers);

}  // namespace lumora
