// The session's colour scheme, from the portal's number or GNOME's key, and
// what GTK's dark-theme preference becomes.
#include "desktop/color_scheme.h"

#include <gtest/gtest.h>

namespace {

using lumora::ColorScheme;

// Anything outside the known numbers counts as no preference: 3 gives the same result as 0, and so
// does nullopt, which stands for a portal reply that held no number.
TEST(ColorScheme, PortalValues) {
  const struct {
    std::optional<std::uint32_t> value;
    ColorScheme expected;
  } cases[] = {
      {0, ColorScheme::NoPreference},
      {1, ColorScheme::Dark},
      {2, ColorScheme::Light},
      {3, ColorScheme::NoPreference},
      {std::nullopt, ColorScheme::NoPreference},
  };
  for (const auto& c : cases) {
    // The optional is dereferenced only when it holds a value, so the nullopt row needs a label of
    // its own.
    SCOPED_TRACE(c.value ? std::to_string(*c.value) : "not a number");
    EXPECT_EQ(lumora::scheme_from_portal(c.value), c.expected);
  }
}

TEST(ColorScheme, GnomeValues) {
  const struct {
    const char* value;
    ColorScheme expected;
  } cases[] = {
      {"default", ColorScheme::NoPreference}, {"prefer-dark", ColorScheme::Dark},
      {"prefer-light", ColorScheme::Light},   {"Prefer-Dark", ColorScheme::NoPreference},  // the key's values are exact
      {"", ColorScheme::NoPreference},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(lumora::scheme_from_gnome(c.value), c.expected);
  }
}

// Dark and Light override the toolkit's own setting whichever way it stands. Both values of own
// are run because a single one could not tell passing it through from returning a constant.
TEST(ColorScheme, NoPreferenceKeepsGtksOwnChoice) {
  for (bool own : {false, true}) {
    SCOPED_TRACE(own);
    EXPECT_TRUE(lumora::prefers_dark_theme(ColorScheme::Dark, own));
    EXPECT_FALSE(lumora::prefers_dark_theme(ColorScheme::Light, own));
    EXPECT_EQ(lumora::prefers_dark_theme(ColorScheme::NoPreference, own), own);
  }
}

}  // namespace
