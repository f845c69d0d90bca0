/*
 * Bounds what a later launch may hand over and picks the activation token that suits the display.
 * launch_tokens filters the raw values once, so token_for need only test for presence.
 */
#include "desktop/hand_off.h"

#include <glib.h>

namespace lumora {

bool hand_off_fits(std::size_t args, std::size_t body_bytes) {
  return args <= kHandOffMaxArgs && body_bytes <= kHandOffMaxBytes;
}

namespace {
std::optional<std::string> token(std::optional<std::string_view> value) {
  if (!value || value->empty() || !g_utf8_validate(value->data(), gssize(value->size()), nullptr)) return std::nullopt;
  return std::string(*value);
}
}  // namespace

LaunchTokens launch_tokens(std::optional<std::string_view> xdg_activation_token,
                           std::optional<std::string_view> desktop_startup_id) {
  return {token(xdg_activation_token), token(desktop_startup_id)};
}

std::optional<std::string> token_for(const LaunchTokens& tokens, DisplayKind kind) {
  switch (kind) {
    // With only startup_id set, Wayland still gets that one; with both set, each display kind gets
    // its own.
    case DisplayKind::Wayland: return tokens.activation_token ? tokens.activation_token : tokens.startup_id;
    case DisplayKind::X11: return tokens.startup_id ? tokens.startup_id : tokens.activation_token;
    case DisplayKind::Other: return std::nullopt;
  }
  // Reached only by a value outside the enumerators.
  return std::nullopt;
}

}  // namespace lumora
