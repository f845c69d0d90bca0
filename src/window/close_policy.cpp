/*
 * Holds the toolkit-free half of the close decision; for screen 0 the selection name comes out as
 * _NET_SYSTEM_TRAY_S0.
 */
#include "window/close_policy.h"

namespace lumora {

CloseAction decide_close(TrayPresence status_notifier_host, TrayPresence xembed_tray) {
  if (status_notifier_host == TrayPresence::Present || xembed_tray == TrayPresence::Present) return CloseAction::Hide;
  return CloseAction::Quit;
}

std::string system_tray_selection(int screen) { return "_NET_SYSTEM_TRAY_S" + std::to_string(screen); }

}  // namespace lumora
