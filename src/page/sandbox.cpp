/*
 * Compares the socket's path with the runtime folder as text only, without looking at the file
 * system.
 */
#include "page/sandbox.h"

namespace lumora {

bool wayland_socket_reachable(DisplayBackend backend, std::optional<std::string_view> wayland_display,
                              std::optional<std::string_view> runtime_dir) {
  if (backend != DisplayBackend::Wayland) return true;
  if (!wayland_display || !wayland_display->starts_with('/')) return true;  // a name inside the runtime folder
  if (!runtime_dir) return false;
  std::string_view folder = *runtime_dir;
  while (folder.size() > 1 && folder.ends_with('/')) folder.remove_suffix(1);
  if (folder.empty() || folder == "/") return false;
  // The slash test keeps folder /run/user/10 from matching /run/user/1000/wayland-0, and the size
  // test wants a name after the slash.
  return wayland_display->size() > folder.size() + 1 && wayland_display->starts_with(folder) &&
         (*wayland_display)[folder.size()] == '/';
}

}  // namespace lumora
