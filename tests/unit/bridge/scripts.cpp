/*
 * Checks the scripts injected into each page and the origins they serve. page_scripts writes the
 * key, the allowed origins and the two labels into the script texts; key_origins derives those
 * origins from the service address, and user_script_patterns turns them into WebKit match
 * patterns.
 */
#include "bridge/scripts.h"

#include <gtest/gtest.h>

namespace lumora::bridge {
namespace {

TEST(BridgeScripts, KeyOriginsAndLabelsAreWrittenInAsLiterals) {
  // Twenty punctuation-heavy characters, with no quote or backslash, so the key must appear
  // unchanged inside a double-quoted literal.
  const std::string key = "ab.-:+=^!/*?&<>()[]{";
  auto scripts =
      page_scripts(key, {"https://lumora.example", "lumora-app://localhost"}, "main", "view\"1", {"/* component */"});
  // Six scripts are the bridge's own and one is the component passed in.
  ASSERT_EQ(scripts.size(), 7u);
  // Only the transport holds the key.
  for (size_t i = 0; i < scripts.size(); ++i) {
    EXPECT_EQ(scripts[i].find("__LUMORA_INVOKE_KEY__"), std::string::npos) << i;
    EXPECT_EQ(scripts[i].find("__LUMORA_KEY_ORIGINS__"), std::string::npos) << i;
    EXPECT_EQ(scripts[i].find("__LUMORA_WINDOW_LABEL__"), std::string::npos) << i;
    // Works both ways: script 1 must contain the key, and the others must not.
    EXPECT_EQ(scripts[i].find(key) != std::string::npos, i == 1) << i;
  }
  // ...and hands it out only to a document of an origin with a grant.
  EXPECT_NE(scripts[1].find(R"(const KEY = ["https://lumora.example","lumora-app://localhost"].includes(ORIGIN) ? ")" +
                            key + "\" : '';"),
            std::string::npos);
  EXPECT_NE(scripts[2].find("label: \"main\""), std::string::npos);
  EXPECT_NE(scripts[2].find("label: \"view\\\"1\""), std::string::npos);
  // The components' scripts come after the bridge's own.
  EXPECT_EQ(scripts.back(), "/* component */");
  EXPECT_NE(scripts[0].find("__LUMORA_DESKTOP__"), std::string::npos);
  EXPECT_NE(scripts[3].find("invoke"), std::string::npos);
}

TEST(BridgeScripts, WithoutAKeyNoDocumentHoldsOne) {
  auto scripts = page_scripts("", {}, "main", "main", {});
  // An empty list includes no origin, so KEY is the empty string in every document.
  EXPECT_NE(scripts[1].find(R"(const KEY = [].includes(ORIGIN) ? "" : '';)"), std::string::npos);
}

TEST(BridgeScripts, KeyOriginsAndTheirUserScriptPatterns) {
  const struct {
    const char* service;
    std::vector<std::string> origins, patterns;
  } cases[] = {
      {"https://lumora.example",
       {"https://lumora.example", "lumora-app://localhost"},
       {"https://lumora.example/*", "lumora-app://localhost/*"}},
      // WebKit's patterns have no port: the script checks the origin itself.
      {"http://127.0.0.1:47801",
       {"http://127.0.0.1:47801", "lumora-app://localhost"},
       {"http://127.0.0.1/*", "lumora-app://localhost/*"}},
      {"https://Lumora.Example/",
       {"https://lumora.example", "lumora-app://localhost"},
       {"https://lumora.example/*", "lumora-app://localhost/*"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(key_origins(c.service), c.origins) << c.service;
    // Takes the expected origins rather than the result above, so a fault in key_origins does not
    // show up here as a second failure.
    EXPECT_EQ(user_script_patterns(c.origins), c.patterns) << c.service;
  }
}

}  // namespace
}  // namespace lumora::bridge
