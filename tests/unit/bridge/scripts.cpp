#include "bridge/scripts.h"

#include <gtest/gtest.h>

namespace lumora::bridge {
namespace {

TEST(BridgeScripts, KeyAndLabelsAreWrittenInAsLiterals) {
  const std::string key = "ab.-:+=^!/*?&<>()[]{";
  auto scripts = page_scripts(key, "main", "view\"1", {"/* component */"});
  ASSERT_EQ(scripts.size(), 7u);
  // Only the transport holds the key.
  for (size_t i = 0; i < scripts.size(); ++i) {
    EXPECT_EQ(scripts[i].find("__LUMORA_INVOKE_KEY__"), std::string::npos) << i;
    EXPECT_EQ(scripts[i].find("__LUMORA_WINDOW_LABEL__"), std::string::npos) << i;
    EXPECT_EQ(scripts[i].find(key) != std::string::npos, i == 1) << i;
  }
  EXPECT_NE(scripts[1].find("const KEY = \"" + key + "\";"), std::string::npos);
  EXPECT_NE(scripts[2].find("label: \"main\""), std::string::npos);
  EXPECT_NE(scripts[2].find("label: \"view\\\"1\""), std::string::npos);
  // The components' scripts come after the bridge's own.
  EXPECT_EQ(scripts.back(), "/* component */");
  EXPECT_NE(scripts[0].find("__LUMORA_DESKTOP__"), std::string::npos);
  EXPECT_NE(scripts[3].find("invoke"), std::string::npos);
}

}  // namespace
}  // namespace lumora::bridge
