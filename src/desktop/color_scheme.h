// The desktop's light or dark preference, as the settings portal and GNOME's
// settings say it, and what GTK's theme makes of it.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace lumora {

enum class ColorScheme { NoPreference, Dark, Light };

// Pure: the settings portal's org.freedesktop.appearance color-scheme
// (0 no preference, 1 dark, 2 light); a value of another type (none) or a
// number the portal does not define counts as no preference.
ColorScheme scheme_from_portal(std::optional<std::uint32_t> value);

// Pure: GNOME's org.gnome.desktop.interface color-scheme ("default",
// "prefer-dark", "prefer-light"); anything else counts as no preference.
ColorScheme scheme_from_gnome(std::string_view value);

// Pure: whether GTK prefers its dark theme: as the session says, and with no
// preference as GTK's own settings had it (the user's settings.ini).
bool prefers_dark_theme(ColorScheme scheme, bool gtk_own_choice);

}  // namespace lumora
