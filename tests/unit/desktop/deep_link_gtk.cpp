#include "desktop/deep_link_gtk.h"

#include <gtest/gtest.h>

#include "app/app_gtk.h"
#include "app/config.h"

namespace lumora {
namespace {

TEST(DeepLink, TheProcesssOwnLinkWaitsForTheSetUpStepAndIsAnnouncedOnce) {
  const char* argv[] = {"lumora", "lumora://auth?code=Own"};
  App app(build_shell_config(), 2, const_cast<char**>(argv));
  std::vector<std::vector<std::string>> heard;
  app.deep_links().listen([&](const std::vector<std::string>& urls) { heard.push_back(urls); });

  ASSERT_TRUE(deep_link_component().init(app));
  EXPECT_TRUE(heard.empty()) << "announced before the window exists";

  // No window in this test: the handler it attaches navigates and shows nothing.
  listen_for_deep_links(app);
  EXPECT_EQ(heard, (std::vector<std::vector<std::string>>{{"lumora://auth?code=Own"}}));
}

}  // namespace
}  // namespace lumora
