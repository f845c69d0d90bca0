#include "bridge/access_table.h"

#include <gtest/gtest.h>

namespace lumora::bridge {
namespace {

CallOrigin remote(std::string_view origin) {
  auto url = Url::parse(origin);
  EXPECT_TRUE(url) << origin;
  return CallOrigin::remote(*url);
}

const AccessTable& table() {
  static const AccessTable t = *program_access_table("https://lumora.example");
  return t;
}

TEST(AccessTable, ProgramGrants) {
  struct Case {
    std::string_view cmd, window, webview;
    CallOrigin origin;
    bool allowed;
  };
  const Case cases[] = {
      {"presence", "main", "main", remote("https://lumora.example"), true},
      {"clear_presence", "main", "main", remote("https://lumora.example"), true},
      {"open_login", "main", "main", remote("https://lumora.example"), true},
      {"presence", "main", "main", CallOrigin::local(), true},
      {"clear_presence", "main", "main", CallOrigin::local(), true},
      {"open_login", "main", "main", CallOrigin::local(), true},
      // The program's own calls: the service's documents only.
      {"media_report", "main", "main", remote("https://lumora.example"), true},
      {"media_report", "main", "main", CallOrigin::local(), false},
      {"media_report", "main", "main", remote("https://ads.example"), false},
      {"media_report", "other", "main", remote("https://lumora.example"), false},
      {"print_page", "main", "main", remote("https://lumora.example"), true},
      {"print_page", "main", "main", remote("https://ads.example"), false},
      {"print_page", "main", "main", CallOrigin::local(), false},
      // The grant names no web-view pattern: the window label alone decides.
      {"presence", "main", "other", remote("https://lumora.example"), true},
      {"presence", "other", "main", remote("https://lumora.example"), false},
      {"presence", "other", "main", CallOrigin::local(), false},
      {"presence", "", "", CallOrigin::local(), false},
      {"presence", "main2", "main", CallOrigin::local(), false},
      {"presence", "Main", "main", CallOrigin::local(), false},
      // Only the apex host, https, default port.
      {"presence", "main", "main", remote("https://www.lumora.example"), false},
      {"presence", "main", "main", remote("https://evil-lumora.example"), false},
      {"presence", "main", "main", remote("https://lumora.example.evil.test"), false},
      {"presence", "main", "main", remote("http://lumora.example"), false},
      {"presence", "main", "main", remote("https://lumora.example:8443"), false},
      {"presence", "main", "main", remote("https://lumora.example:443"), true},
      {"presence", "main", "main", remote("https://LUMORA.example"), true},
      {"presence", "main", "main", remote("https://discord.com"), false},
      {"presence", "main", "main", remote("http://lumora.localhost"), false},
      {"presence", "main", "main", remote("http://localhost"), false},
      // The local origin's URL given as a remote origin is not the local page.
      {"open_login", "main", "main", remote("lumora-app://localhost"), false},
      // Names are exact.
      {"Presence", "main", "main", CallOrigin::local(), false},
      {"presence ", "main", "main", CallOrigin::local(), false},
      {"", "main", "main", CallOrigin::local(), false},
      {"allow-presence", "main", "main", CallOrigin::local(), false},
      {"plugin:event|listen", "main", "main", remote("https://lumora.example"), false},
      {"plugin:opener|open_url", "main", "main", CallOrigin::local(), false},
  };
  for (const auto& c : cases) {
    std::string where = c.origin.url ? c.origin.url->href() : "local";
    EXPECT_EQ(table().allows(c.cmd, c.window, c.webview, c.origin), c.allowed)
        << c.cmd << " from " << where << " in " << c.window << "/" << c.webview;
  }
}

// Commands of the injected objects and of the shell's facilities: no grant
// names them, so every page is refused them.
TEST(AccessTable, ShellCommandsAreRefusedEverywhere) {
  for (const char* cmd :
       {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:window|show",
        "plugin:webview|create_webview", "plugin:tray|new", "plugin:path|resolve_directory", "plugin:app|version",
        "plugin:deep-link|get_current", "plugin:opener|open_url", "plugin:opener|open_path", "allow-presence"}) {
    EXPECT_FALSE(table().allows(cmd, "main", "main", CallOrigin::local())) << cmd;
    EXPECT_FALSE(table().allows(cmd, "main", "main", remote("https://lumora.example"))) << cmd;
  }
}

TEST(AccessTable, TestOriginGrantsItsOwnPort) {
  auto t = program_access_table("http://127.0.0.1:47801");
  ASSERT_TRUE(t) << t.error();
  EXPECT_TRUE(t->allows("presence", "main", "main", remote("http://127.0.0.1:47801")));
  EXPECT_FALSE(t->allows("presence", "main", "main", remote("http://localhost:47801")));
  EXPECT_FALSE(t->allows("presence", "main", "main", remote("http://127.0.0.1:47802")));
}

TEST(AccessTable, LabelGlobsAndWebviewPatterns) {
  auto t = AccessTable::compile(
      {{"a", {"win-*"}, {}, CallOrigin::Kind::Local, {}}, {"b", {}, {"view-?"}, CallOrigin::Kind::Local, {}}});
  ASSERT_TRUE(t) << t.error();
  EXPECT_TRUE(t->allows("a", "win-1", "x", CallOrigin::local()));
  EXPECT_TRUE(t->allows("a", "win-", "x", CallOrigin::local()));
  EXPECT_FALSE(t->allows("a", "main", "win-1", CallOrigin::local()));
  EXPECT_TRUE(t->allows("b", "main", "view-7", CallOrigin::local()));
  EXPECT_FALSE(t->allows("b", "main", "view-77", CallOrigin::local()));
  // A local grant never admits a remote call, and the other way round.
  EXPECT_FALSE(t->allows("a", "win-1", "x", remote("https://lumora.example")));
}

TEST(AccessTable, PatternThatDoesNotCompileFailsTheTable) {
  auto t = AccessTable::compile({{"a", {"main"}, {}, CallOrigin::Kind::Remote, "https://lumora.example/(a|b)"}});
  ASSERT_FALSE(t);
  EXPECT_NE(t.error().find("https://lumora.example/(a|b)"), std::string::npos) << t.error();
}

TEST(CallOrigin, LocalOnlyForTheLocalAssetOrigin) {
  struct Case {
    std::string_view origin;
    CallOrigin::Kind kind;
  };
  const Case cases[] = {
      {"lumora-app://localhost", CallOrigin::Kind::Local},
      {"lumora-app://localhost/", CallOrigin::Kind::Local},
      {"lumora-app://localhost:8080", CallOrigin::Kind::Remote},
      {"lumora-app://lumora.localhost", CallOrigin::Kind::Remote},
      {"other-app://localhost", CallOrigin::Kind::Remote},
      {"http://lumora.localhost", CallOrigin::Kind::Remote},
      {"http://localhost", CallOrigin::Kind::Remote},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.origin);
    ASSERT_TRUE(url) << c.origin;
    EXPECT_EQ(call_origin_of(*url).kind, c.kind) << c.origin;
  }
}

}  // namespace
}  // namespace lumora::bridge
