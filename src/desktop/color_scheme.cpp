/*
 * Reduces the portal's number or GNOME's string to one ColorScheme, and that to GTK's dark flag.
 * Unknown input becomes NoPreference, for which prefers_dark_theme returns gtk_own_choice.
 */
#include "desktop/color_scheme.h"

namespace lumora {

ColorScheme scheme_from_portal(std::optional<std::uint32_t> value) {
  if (!value) return ColorScheme::NoPreference;
  switch (*value) {
    case 1: return ColorScheme::Dark;
    case 2: return ColorScheme::Light;
    default: return ColorScheme::NoPreference;
  }
}

ColorScheme scheme_from_gnome(std::string_view value) {
  if (value == "prefer-dark") return ColorScheme::Dark;
  if (value == "prefer-light") return ColorScheme::Light;
  return ColorScheme::NoPreference;
}

bool prefers_dark_theme(ColorScheme scheme, bool gtk_own_choice) {
  switch (scheme) {
    case ColorScheme::Dark: return true;
    case ColorScheme::Light: return false;
    case ColorScheme::NoPreference: return gtk_own_choice;
  }
  // Reached only when scheme holds a value outside the enumerators.
  return gtk_own_choice;
}

}  // namespace lumora
