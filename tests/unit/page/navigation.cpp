#include <gtest/gtest.h>

#include <ostream>
#include <tuple>

#include "case_text.h"
#include "page/navigation.h"

namespace lumora {
namespace {

struct NavCase {
  const char* url;
  NavigationDecision expected;
};

const AllowedHosts kHosts{"lumora.example", "lumora.localhost", "discord.com", Origin::parse("https://lumora.example")};

void PrintTo(const NavCase& c, std::ostream* os) {
  *os << test::quoted(c.url) << " ";
  switch (c.expected) {
    case NavigationDecision::Allow: *os << "Allow"; break;
    case NavigationDecision::RefuseAndOpen: *os << "RefuseAndOpen"; break;
    case NavigationDecision::Refuse: *os << "Refuse"; break;
  }
}

class NavigationTest : public ::testing::TestWithParam<NavCase> {};

TEST_P(NavigationTest, Decides) {
  auto url = Url::parse(GetParam().url);
  ASSERT_TRUE(url) << GetParam().url;
  EXPECT_EQ(decide_navigation(*url, kHosts), GetParam().expected) << GetParam().url;
}

using enum NavigationDecision;
INSTANTIATE_TEST_SUITE_P(
    Table, NavigationTest,
    ::testing::Values(
        // The service host, whatever the scheme, port, path or query.
        NavCase{"https://lumora.example/", Allow}, NavCase{"https://lumora.example/a/b?x=1#f", Allow},
        NavCase{"http://lumora.example:8080/", Allow}, NavCase{"https://user:pw@lumora.example/", Allow},
        NavCase{"https://LUMORA.EXAMPLE/a", Allow},
        // Subdomains of any depth, but not a mere suffix.
        NavCase{"https://www.lumora.example/", Allow}, NavCase{"https://a.b.lumora.example/", Allow},
        // "." + apex ends with "." followed by the apex host, as does an empty label further out.
        NavCase{"https://.lumora.example/", Allow}, NavCase{"https://a..lumora.example/", Allow},
        NavCase{"https://.discord.com/", RefuseAndOpen}, NavCase{"https://.localhost/", RefuseAndOpen},
        NavCase{"https://evillumora.example/", RefuseAndOpen},
        NavCase{"https://lumora.example.evil.com/", RefuseAndOpen},
        // The other exact hosts, with no subdomain rule.
        NavCase{"http://localhost:1420/", Allow}, NavCase{"https://discord.com/oauth2/authorize", Allow},
        NavCase{"http://lumora.localhost/", Allow}, NavCase{"lumora-app://localhost/index.html", Allow},
        NavCase{"https://www.discord.com/", RefuseAndOpen}, NavCase{"http://a.localhost/", RefuseAndOpen},
        // Loopback addresses are not "localhost".
        NavCase{"http://127.0.0.1/", RefuseAndOpen}, NavCase{"http://[::1]/", RefuseAndOpen},
        // No host: allowed.
        NavCase{"about:blank", Allow}, NavCase{"data:text/html,hi", Allow}, NavCase{"file:///etc/hosts", Allow},
        // ... except mail and phone links, which only the desktop can open.
        NavCase{"mailto:someone@example.org", RefuseAndOpen}, NavCase{"tel:+5511999990000", RefuseAndOpen},
        // Non-special schemes keep the host as written: capitals do not match.
        NavCase{"foo://LUMORA.EXAMPLE/", Refuse},
        // Refused targets reach the desktop only for what a browser opens.
        NavCase{"https://example.org/x", RefuseAndOpen}, NavCase{"mailto://example.org/x", RefuseAndOpen},
        NavCase{"ssh://example.org/", Refuse}, NavCase{"foo:///x", Refuse}, NavCase{"file://localhost/x", Allow},
        NavCase{"smb://server/share", Refuse}, NavCase{"ftp://example.org/file", Refuse},
        NavCase{"file://server/share", Refuse}));

TEST(AllowedHosts, ComeFromTheConfiguredOrigin) {
  ShellConfig config;
  config.discord_web_host = "discord.com";
  for (auto [origin, host, serialised] :
       {std::tuple{"https://lumora.example", "lumora.example", "https://lumora.example"},
        {"http://127.0.0.1:47801", "127.0.0.1", "http://127.0.0.1:47801"},
        {"https://Lumora.Example:8443", "lumora.example", "https://lumora.example:8443"}}) {
    config.service_origin = origin;
    AllowedHosts hosts = allowed_hosts(config);
    EXPECT_EQ(hosts.service_host, host) << origin;
    ASSERT_TRUE(hosts.service_origin) << origin;
    EXPECT_EQ(hosts.service_origin->text(), serialised) << origin;
    EXPECT_EQ(hosts.local_asset_host, "lumora.localhost");
    EXPECT_EQ(hosts.discord_web_host, "discord.com");
  }
}

TEST(NewWindow, OnlyTheServiceOriginStaysAndOnlyWhatTheDesktopOpensLeaves) {
  using enum NewWindowDecision;
  const struct {
    const char* url;
    NewWindowDecision expected;
  } cases[] = {
      {"https://lumora.example/album/1", LoadInWindow},
      {"https://LUMORA.example/", LoadInWindow},
      // Same host, another origin: a new window asked for, so the desktop's.
      {"http://lumora.example/", Open},
      {"https://lumora.example:8443/", Open},
      {"https://www.lumora.example/", Open},
      {"https://discord.com/invite/x", Open},
      {"https://example.org/", Open},
      {"mailto:someone@example.org", Open},
      {"tel:+5511999990000", Open},
      {"ftp://example.org/file", Nothing},
      {"file:///etc/passwd", Nothing},
      {"javascript:alert(1)", Nothing},
      {"data:text/html,hi", Nothing},
      {"about:blank", Nothing},
      {"lumora://auth?code=1", Nothing},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(decide_new_window(*url, kHosts), c.expected) << c.url;
  }
}

}  // namespace
}  // namespace lumora
