/*
 * Maps a key press to a window shortcut without any GTK call. shortcut_for tries the candidate
 * keyvals in order, and the first one shortcut_for_one recognises wins.
 */
#include "window/window_keys.h"

#include <X11/keysym.h>

namespace lumora {

namespace {

// Shift or Caps Lock delivers capitals: 'R' (0x52) plus 0x20 becomes 'r' (0x72), which the
// lowercase cases match.
uint32_t ascii_lower(uint32_t keyval) { return keyval >= 'A' && keyval <= 'Z' ? keyval + ('a' - 'A') : keyval; }

Shortcut shortcut_for_one(uint32_t keyval, unsigned modifiers) {
  const bool control = modifiers & kControl, shift = modifiers & kShift;
  // The function keys count only without Ctrl and Shift: Ctrl+F5 reaches the switch and gives
  // None.
  if (!control && !shift) {
    if (keyval == XK_F5) return Shortcut::Reload;
    if (keyval == XK_F11) return Shortcut::ToggleFullscreen;
  }
  if (!control) return Shortcut::None;
  switch (ascii_lower(keyval)) {
    case XK_q: return shift ? Shortcut::None : Shortcut::Quit;
    case XK_w: return shift ? Shortcut::None : Shortcut::Close;
    case XK_r: return shift ? Shortcut::ReloadBypassCache : Shortcut::Reload;
    // Shift is often needed to type these at all (plus on a US layout).
    case XK_plus:
    case XK_equal:
    case XK_KP_Add: return Shortcut::ZoomIn;
    case XK_minus:
    case XK_KP_Subtract: return Shortcut::ZoomOut;
    case XK_0:
    case XK_KP_0: return Shortcut::ZoomReset;
    default: return Shortcut::None;
  }
}

}  // namespace

Shortcut shortcut_for(std::span<const uint32_t> keyvals, unsigned modifiers) {
  // Alt or Super rules out a shortcut, even with Ctrl held.
  if (modifiers & (kAlt | kSuper)) return Shortcut::None;
  for (uint32_t keyval : keyvals)
    if (auto shortcut = shortcut_for_one(keyval, modifiers); shortcut != Shortcut::None) return shortcut;
  return Shortcut::None;
}

}  // namespace lumora
