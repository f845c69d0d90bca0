// What a later launch hands to the running instance, as plain values: the
// bounds every hand-off is held to, and the launch's activation token.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// Beside the original method, which older launches still call: the same
// arguments plus platform data (a{sv}) carrying the activation token.
inline constexpr const char* kHandOffWithPlatformDataMethod = "ExecuteCallbackWithPlatformData";
// The platform-data keys, named as GApplication names them.
inline constexpr const char* kActivationTokenKey = "activation-token";
inline constexpr const char* kStartupIdKey = "desktop-startup-id";

// A launch hands over a URL or a few files; anything larger is refused
// rather than held in memory.
inline constexpr std::size_t kHandOffMaxArgs = 1024;
inline constexpr std::size_t kHandOffMaxBytes = std::size_t{64} * 1024;

// Pure: whether a call of body_bytes serialised bytes carrying args
// arguments is within the bounds.
bool hand_off_fits(std::size_t args, std::size_t body_bytes);

// What the launcher gave this launch to bring a window forward with.
struct LaunchTokens {
  std::optional<std::string> activation_token;  // XDG_ACTIVATION_TOKEN (Wayland)
  std::optional<std::string> startup_id;        // DESKTOP_STARTUP_ID (X11)
  bool operator==(const LaunchTokens&) const = default;
};

// Pure: the tokens from the two variables' values; an empty value or one
// that is not UTF-8 is none.
LaunchTokens launch_tokens(std::optional<std::string_view> xdg_activation_token,
                           std::optional<std::string_view> desktop_startup_id);

enum class DisplayKind { Wayland, X11, Other };

// Pure: the token a display of this kind is presented with. Each kind
// prefers its own and takes the other when alone: launchers that follow
// GLib set both to the same value, and the two protocols share the format.
std::optional<std::string> token_for(const LaunchTokens& tokens, DisplayKind kind);

}  // namespace lumora
