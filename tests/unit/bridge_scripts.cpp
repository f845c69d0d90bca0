/*
 * Checks the texts the bridge makes from its key, its labels and command names. page_scripts
 * writes the key and labels into the page's scripts, and wrong_key_line turns a rejected command
 * name into one log line of limited length.
 */
#include "bridge/scripts.h"

#include <gtest/gtest.h>

#include "bridge/dispatch.h"

namespace lumora::bridge {
namespace {

TEST(BridgeScripts, KeyAndLabelsAreWrittenInAsLiterals) {
  // Contains no quote or backslash, so it must stand unchanged in the literal.
  const std::string key = "ab.-:+=^!/*?&<>()[]{";
  auto scripts = page_scripts(key, "main", "view\"1", {"/* component */"});
  ASSERT_EQ(scripts.size(), 7u);
  // Only the transport holds the key.
  for (size_t i = 0; i < scripts.size(); ++i) {
    EXPECT_EQ(scripts[i].find("__LUMORA_INVOKE_KEY__"), std::string::npos) << i;
    EXPECT_EQ(scripts[i].find("__LUMORA_WINDOW_LABEL__"), std::string::npos) << i;
    // The key must be in script 1 and in no other.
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

TEST(BridgeScripts, WrongKeyLineNamesTheCommandOnOneLine) {
  struct Case {
    std::string_view cmd, shown;
  };
  const Case cases[] = {
      {"presence", "\"presence\""},
      {"a\nb\r\x1b[31m", "\"a\\x0ab\\x0d\\x1b[31m\""},
      {"back\\slash", "\"back\\x5cslash\""},
  };
  for (const auto& c : cases) {
    std::string line = wrong_key_line(c.cmd);
    EXPECT_NE(line.find(c.shown), std::string::npos) << line;
    // The first newline is also the last character, so a command name cannot start a second log
    // line.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    EXPECT_NE(line.find("wrong invoke key"), std::string::npos);
  }
  std::string long_name(5000, 'x');
  // The name is cut: 5000 characters must still give a line under 400.
  EXPECT_LT(wrong_key_line(long_name).size(), 400u);
}

}  // namespace
}  // namespace lumora::bridge
