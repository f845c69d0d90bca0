// The access tables' remote grant: "SERVICE_ORIGIN/*" must admit exactly the
// service's own pages, and syntax the matcher does not handle must be refused
// when the pattern compiles rather than matched wrongly.
#include <gtest/gtest.h>

#include <string>

#include "platform/url_pattern.h"

namespace {

using lumora::Url;
using lumora::UrlPattern;
using lumora::UrlPatternInit;

struct MatchCase {
  const char* url;
  bool matches;
};

void expect_matches(const UrlPattern& pattern, const MatchCase& c) {
  EXPECT_EQ(pattern.test(c.url), c.matches) << c.url;
  if (auto url = Url::parse(c.url)) {
    EXPECT_EQ(pattern.test(*url), c.matches) << c.url;
  }
}

TEST(UrlPattern, ServiceOriginPatternAdmitsOnlyTheServicePages) {
  auto pattern = UrlPattern::compile("https://lumora.example/*");
  ASSERT_TRUE(pattern.ok()) << pattern.error();
  for (const MatchCase& c : {
           MatchCase{"https://lumora.example/", true},
           {"https://lumora.example", true},
           {"https://lumora.example/player?song=1#lyrics", true},
           {"https://LUMORA.example:443/a", true},
           {"https://user:pass@lumora.example/", true},
           {"https://lumora.example:8443/", false},
           {"http://lumora.example/", false},
           {"wss://lumora.example/", false},
           {"https://sub.lumora.example/", false},
           {"https://lumora.example.evil.test/", false},
           {"https://evil.test/lumora.example/", false},
           {"https://lumora.example@evil.test/", false},
           {"https://lumora.example./", false},
           {"lumora-app://localhost/index.html", false},
           {"not a url", false},
       })
    expect_matches(*pattern, c);
}

TEST(UrlPattern, TestOriginPatternNeedsItsPort) {
  auto pattern = UrlPattern::compile("http://127.0.0.1:47801/*");
  ASSERT_TRUE(pattern.ok()) << pattern.error();
  for (const MatchCase& c : {
           MatchCase{"http://127.0.0.1:47801/", true},
           {"http://127.0.0.1:47801/x?y", true},
           {"http://0x7f.0.0.1:47801/", true},  // the same address as the parser reads it
           {"http://127.0.0.1/", false},
           {"http://127.0.0.1:47802/", false},
           {"https://127.0.0.1:47801/", false},
           {"http://localhost:47801/", false},
           {"http://[::1]:47801/", false},
       })
    expect_matches(*pattern, c);
}

TEST(UrlPattern, OmittedComponentsTakeTheDefaults) {
  auto pattern = UrlPattern::compile("https://lumora.example/*");
  ASSERT_TRUE(pattern.ok());
  using C = UrlPattern::Component;
  EXPECT_EQ(pattern->pattern(C::Protocol), "https");
  EXPECT_EQ(pattern->pattern(C::Username), "*");
  EXPECT_EQ(pattern->pattern(C::Password), "*");
  EXPECT_EQ(pattern->pattern(C::Hostname), "lumora.example");
  EXPECT_EQ(pattern->pattern(C::Port), "");
  EXPECT_EQ(pattern->pattern(C::Pathname), "/*");
  EXPECT_EQ(pattern->pattern(C::Search), "*");
  EXPECT_EQ(pattern->pattern(C::Hash), "*");
  // A default port written out is the same as none.
  auto explicit_port = UrlPattern::compile("https://lumora.example:443/*");
  ASSERT_TRUE(explicit_port.ok());
  EXPECT_EQ(explicit_port->pattern(C::Port), "");
}

TEST(UrlPattern, LiteralTextIsCanonicalisedLikeTheUrl) {
  auto pattern = UrlPattern::compile(
      "https://B\xC3\xBC"
      "cher.EXAMPLE/a b/\\*");
  ASSERT_TRUE(pattern.ok()) << pattern.error();
  EXPECT_EQ(pattern->pattern(UrlPattern::Component::Hostname), "xn--bcher-kva.example");
  EXPECT_EQ(pattern->pattern(UrlPattern::Component::Pathname), "/a%20b/\\*");
  EXPECT_TRUE(pattern->test("https://xn--bcher-kva.example/a b/*"));
  EXPECT_FALSE(pattern->test("https://xn--bcher-kva.example/a b/x"));
}

// Literal text after a wildcard is canonicalised on its own behind a dummy
// "/-" segment, which ".." can remove (found by the fuzzer: it crashed).
TEST(UrlPattern, DotSegmentsAfterAWildcardDoNotBreakCanonicalisation) {
  auto pattern = UrlPattern::compile("https://lumora.example/*x/../../");
  ASSERT_TRUE(pattern.ok()) << pattern.error();
  EXPECT_EQ(pattern->pattern(UrlPattern::Component::Pathname), "/*");
  auto inner = UrlPattern::compile("https://lumora.example/*/a/../b");
  ASSERT_TRUE(inner.ok()) << inner.error();
  EXPECT_EQ(inner->pattern(UrlPattern::Component::Pathname), "/*/b");
}

TEST(UrlPattern, WildcardsInsideComponents) {
  auto pattern = UrlPattern::compile("https://*.lumora.example/api/*/v*");
  ASSERT_TRUE(pattern.ok()) << pattern.error();
  for (const MatchCase& c : {
           MatchCase{"https://a.lumora.example/api/x/v1", true},
           {"https://a.b.lumora.example/api/x/y/v", true},
           {"https://lumora.example/api/x/v1", false},
           {"https://a.lumora.example/api/v1", false},
           {"https://a.lumora.example/apix/x/v1", false},
       })
    expect_matches(*pattern, c);
}

TEST(UrlPattern, RelativePatternsNeedABase) {
  EXPECT_FALSE(UrlPattern::compile("/app/*").ok());
  auto pattern = UrlPattern::compile("/app/*", "https://lumora.example/base");
  ASSERT_TRUE(pattern.ok()) << pattern.error();
  EXPECT_TRUE(pattern->test("https://lumora.example/app/x"));
  EXPECT_FALSE(pattern->test("https://lumora.example/other"));
  EXPECT_FALSE(pattern->test("https://other.example/app/x"));
  EXPECT_FALSE(UrlPattern::compile("/app/*", "not a url").ok());
}

TEST(UrlPattern, InitPatternsAndInputs) {
  UrlPatternInit init;
  init.protocol = "https";
  init.hostname = "lumora.example";
  auto pattern = UrlPattern::compile(init);
  ASSERT_TRUE(pattern.ok()) << pattern.error();
  EXPECT_TRUE(pattern->test("https://lumora.example:1234/x"));  // a port left out is "*"
  UrlPatternInit input;
  input.protocol = "https:";
  input.hostname = "LUMORA.example";
  input.pathname = "/a";
  EXPECT_TRUE(pattern->test(input));
  input.hostname = "bad host";
  EXPECT_FALSE(pattern->test(input));
}

TEST(UrlPattern, UnsupportedSyntaxIsRefusedAtCompile) {
  for (const char* text : {
           "https://lumora.example/:id",       // named group
           "https://:sub.lumora.example/*",    // named group in the host
           "https://lumora.example/(\\d+)",    // regexp group
           "https://lumora.example/*?",        // modifier on the wildcard
           "https://lumora.example/app{/x}?",  // optional group
           "https://lumora.example/**",        // "*" as a modifier of "*"
           "http{s}?://lumora.example/*",      // modifier in the protocol
       }) {
    auto pattern = UrlPattern::compile(text);
    ASSERT_FALSE(pattern.ok()) << text;
    EXPECT_NE(pattern.error().find("not supported"), std::string::npos) << text << ": " << pattern.error();
  }
}

TEST(UrlPattern, MalformedPatternsAreErrors) {
  for (const char* text : {
           "https://lumora.example/(",        // unclosed regexp
           "https://lumora.example/{x",       // unclosed group
           "https://lumora.example/x\\",      // dangling escape
           "https://lumora.example/a+",       // a modifier needs a group or wildcard
           "https://lu mora.example/*",       // space in the host
           "https://lumora.example:99999/*",  // port out of range
       }) {
    auto pattern = UrlPattern::compile(text);
    EXPECT_FALSE(pattern.ok()) << text;
  }
}

}  // namespace
