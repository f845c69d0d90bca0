// Which sessions WebKit's web sandbox can serve, decided on plain values.
#pragma once
#include <optional>
#include <string_view>

namespace lumora {

enum class DisplayBackend { X11, Wayland, Other };

// Pure: whether the sandboxed web process can reach the Wayland socket.
// WebKit hands it the socket named by WAYLAND_DISPLAY inside
// XDG_RUNTIME_DIR, so under Wayland an absolute WAYLAND_DISPLAY outside
// that folder leaves the web process without a display. Other backends
// do not use the socket.
bool wayland_socket_reachable(DisplayBackend backend, std::optional<std::string_view> wayland_display,
                              std::optional<std::string_view> runtime_dir);

}  // namespace lumora
