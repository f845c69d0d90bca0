/*
 * Checks the rules for handing a launch over: how large a call may be, which launch tokens are
 * usable, and which of them a given kind of display gets.
 */
#include "desktop/hand_off.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

// Both limits are inclusive, and exceeding either one is enough to refuse: two arguments still
// fail at one byte over.
TEST(HandOff, HoldsEveryCallToItsBounds) {
  struct Case {
    std::size_t args, bytes;
    bool fits;
  } cases[] = {
      {1, 40, true},
      {kHandOffMaxArgs, kHandOffMaxBytes, true},
      {kHandOffMaxArgs + 1, 100, false},
      {2, kHandOffMaxBytes + 1, false},
      {2, std::size_t(16) << 20, false},
  };
  for (const auto& c : cases) EXPECT_EQ(hand_off_fits(c.args, c.bytes), c.fits) << c.args << " " << c.bytes;
}

// The Wayland token comes first and the X11 one second. They are judged separately, and one that
// is not valid UTF-8 is treated as absent.
TEST(HandOff, ReadsTheLaunchTokens) {
  using T = std::optional<std::string_view>;
  EXPECT_EQ(launch_tokens(T("w1"), T("x1")), (LaunchTokens{"w1", "x1"}));
  EXPECT_EQ(launch_tokens(std::nullopt, T("x1")), (LaunchTokens{std::nullopt, "x1"}));
  EXPECT_EQ(launch_tokens(T(""), T("")), LaunchTokens{});
  EXPECT_EQ(launch_tokens(T("bad\xff"), std::nullopt), LaunchTokens{});
}

// Wayland and X11 fall back to the other's token when their own is missing. Any other display gets
// none, even with both present.
TEST(HandOff, EachDisplayPrefersItsOwnToken) {
  const LaunchTokens both{"wayland", "x11"}, wayland_only{"wayland", std::nullopt}, x11_only{std::nullopt, "x11"},
      none{};
  struct Case {
    LaunchTokens tokens;
    DisplayKind kind;
    std::optional<std::string> used;
  } cases[] = {
      {both, DisplayKind::Wayland, "wayland"},     {both, DisplayKind::X11, "x11"},
      {wayland_only, DisplayKind::X11, "wayland"}, {x11_only, DisplayKind::Wayland, "x11"},
      {none, DisplayKind::Wayland, std::nullopt},  {both, DisplayKind::Other, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(token_for(c.tokens, c.kind), c.used);
}

}  // namespace
}  // namespace lumora
