#include <gtest/gtest.h>

#include "app/config.h"
#include "build_config.h"
#include "platform/origin.h"

namespace lumora {
namespace {

TEST(ShellConfig, Identity) {
  auto c = build_shell_config();
  EXPECT_EQ(c.product_name, "Lumora");
  EXPECT_EQ(c.identifier, LUMORA_APP_ID);
  EXPECT_EQ(c.service_origin, LUMORA_SERVICE_ORIGIN);
  EXPECT_EQ(c.service_origin.back() == '/', false);
  // The configure-time check and the origin type agree on this build's setting.
  EXPECT_TRUE(origin_is_normalised(c.service_origin)) << c.service_origin;
}

TEST(ShellConfig, DeepLinkHasExactlyOneDesktopScheme) {
  auto c = build_shell_config();
  EXPECT_EQ(c.deep_link.desktop_schemes, std::vector<std::string>{LUMORA_SCHEME});
  EXPECT_STREQ(LUMORA_SCHEME, "lumora");
}

TEST(ShellConfig, DefaultIconIs32x32Rgba) {
  auto c = build_shell_config();
  ASSERT_EQ(c.default_icon_rgba.size(), 4096u);
  EXPECT_EQ(c.icon_width, 32u);
  auto pixel = [&](int x, int y) { return c.default_icon_rgba.substr((y * 32 + x) * 4, 4); };
  EXPECT_EQ(pixel(0, 0)[3], '\0');                                    // transparent corner
  EXPECT_EQ(pixel(16, 2), std::string_view("\xff\x55\x00\xff", 4));   // orange edge
  EXPECT_EQ(pixel(16, 16), std::string_view("\xff\xff\xff\xff", 4));  // white middle bar
}

TEST(ShellConfig, OnlyOneLocalPage) {
  auto c = build_shell_config();
  ASSERT_EQ(c.local_assets.size(), 1u);
  EXPECT_EQ(c.local_assets[0].path, "/index.html");
  EXPECT_FALSE(c.local_assets[0].compressed.empty());
}

}  // namespace
}  // namespace lumora
