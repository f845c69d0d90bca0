/*
 * Covers how a request path finds an embedded page and how that page is unpacked. find_local_asset
 * returns a pointer into the list it was given, so the list must outlive the result; the asset it
 * finds is still compressed, and brotli_decode turns such data into text or an error.
 */
#include "bridge/local_assets.h"

#include <gtest/gtest.h>

#include "app/embedded.h"
#include "build_config.h"

namespace lumora::bridge {
namespace {

TEST(LocalAssets, EveryPathYieldsTheOnePage) {
  const auto assets = build_shell_config().local_assets;
  ASSERT_EQ(assets.size(), 1u);
  for (std::string_view path :
       {"/", "", "/index.html", "/index", "/index/", "/other", "/a/b/c.png", "/%69ndex.html", "/%zz", "/?q=1", "/#x"})
    EXPECT_EQ(find_local_asset(path, assets), &assets[0]) << path;
}

TEST(LocalAssets, LookupOrder) {
  const std::vector<LocalAsset> assets{
      {"/index.html", "i"}, {"/about.html", "a"}, {"/docs/index.html", "d"}, {"/about", "bare"}};
  struct Case {
    std::string_view path, found;
  };
  // An exact name wins, so /about finds the bare entry and not /about.html. /docs falls through to
  // its index.html, and /nothing to the top /index.html.
  const Case cases[] = {
      {"/about", "bare"},        {"/about.html", "a"},   {"/docs", "d"},         {"/docs/", "d"},
      {"/docs/index.html", "d"}, {"/%61bout.html", "a"}, {"/nothing", "i"},      {"/", "i"},
      {"/about/", "bare"},       {"about.html", "a"},    {"/about.html?x", "a"},
  };
  for (const auto& c : cases) {
    const LocalAsset* a = find_local_asset(c.path, assets);
    ASSERT_NE(a, nullptr) << c.path;
    EXPECT_EQ(a->compressed, c.found) << c.path;
  }
  // With no /index.html to fall back on, an unknown path finds nothing.
  EXPECT_EQ(find_local_asset("/x", {{"/about.html", "a"}}), nullptr);
}

TEST(LocalAssets, StoredPageDecodes) {
  auto page = brotli_decode(embedded::index_html_br);
  ASSERT_TRUE(page) << page.error();
  EXPECT_TRUE(page->starts_with("<!doctype html>")) << page->substr(0, 40);
  EXPECT_NE(page->find("location.href='" LUMORA_SERVICE_ORIGIN "/'"), std::string::npos) << *page;
  // No template marker may be left in the page.
  EXPECT_EQ(page->find("@LUMORA"), std::string::npos);
}

TEST(LocalAssets, BrokenStreams) {
  // A stream cut in half must fail as a whole, not yield the part that was decoded.
  EXPECT_FALSE(brotli_decode(embedded::index_html_br.substr(0, embedded::index_html_br.size() / 2)));
  EXPECT_FALSE(brotli_decode("this is not brotli at all"));
  EXPECT_FALSE(brotli_decode(""));
}

}  // namespace
}  // namespace lumora::bridge
