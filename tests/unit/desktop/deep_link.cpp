/*
 * Follows a link from the command line to the desktop login page: one link is picked out of the
 * arguments, its code is read from the query, and the code is vetted before it goes into a URL.
 * These steps are plain functions checked with tables. DeepLinkIntake adds state, its schemes and
 * its listeners, and a link taken before init is not announced.
 */
#include "desktop/deep_link.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

// Names are decoded before they are compared, so c%6Fde matches, while co+de becomes "co de" and
// does not. A pair splits at its first '=', which leaves "a=b" as the value of code=a=b. A bare
// name still counts as found, unlike nullopt. Malformed escapes stay as written, and bytes that
// are not UTF-8 turn into U+FFFD.
TEST(DeepLink, ReadsTheFirstCodeOfAFormEncodedQuery) {
  struct Case {
    std::string query;
    std::optional<std::string> code;
  } cases[] = {
      {"code=AbC123", "AbC123"},
      {"state=x&code=AbC123&other", "AbC123"},
      {"code=first&code=second", "first"},
      {"&&code=AbC123", "AbC123"},
      {"&=x&code=", ""},
      {"code", ""},
      {"code=a=b", "a=b"},
      {"c%6Fde=%41bc", "Abc"},
      {"co+de=x&code=y", "y"},
      {"code=a+b", "a b"},
      {"code=a%2Bb", "a+b"},
      {"code=%zz%4", "%zz%4"},
      {"code=%C3%A9", "\u00e9"},
      {"code=%FFx", "\uFFFDx"},
      {"Code=x", std::nullopt},
      {"codes=x&xcode=y", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_code(c.query), c.code) << c.query;
}

// The code is appended to the URL without escaping, so characters with a meaning there, such as
// '+' or '%', are refused instead of encoded. The length limit is inclusive: 100 passes and 101
// does not.
TEST(DeepLink, OnlyShortPlainCodesReachTheDesktopLoginPage) {
  const std::string origin = "https://lumora.example";
  struct Case {
    std::string code;
    bool accepted;
  } cases[] = {
      {"AbC123", true},
      {"", true},
      {"a-b_c", true},
      {std::string(100, 'x'), true},
      {std::string(101, 'x'), false},
      {"a b", false},
      {"a+b", false},
      {"a%2Bb", false},
      {"a/b", false},
      {"\u00e9", false},
      {"a.b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_acceptable_code(c.code), c.accepted) << c.code;
    auto url = desktop_login_url(origin, c.code);
    if (c.accepted)
      EXPECT_EQ(url, origin + "/auth/desktop?code=" + c.code);
    else
      EXPECT_EQ(url, std::nullopt) << c.code;
  }
}

// The first element is the program's own path, so a usable command line has exactly two elements.
// The scheme matches in either case and comes back in lower case, while the rest of the link keeps
// its spelling.
TEST(DeepLink, TakesALinkOnlyFromExactlyOneArgumentOfOurScheme) {
  const std::vector<std::string> schemes{"lumora"};
  struct Case {
    std::vector<std::string> argv;
    std::optional<std::string> link;
  } cases[] = {
      {{"/usr/bin/lumora", "lumora://auth?code=AbC123"}, "lumora://auth?code=AbC123"},
      {{"/usr/bin/lumora", "LUMORA://auth?code=AbC123"}, "lumora://auth?code=AbC123"},
      {{"/usr/bin/lumora", "lumora:?code=AbC123"}, "lumora:?code=AbC123"},
      {{"/usr/bin/lumora"}, std::nullopt},
      {{}, std::nullopt},
      {{"/usr/bin/lumora", "lumora://auth?code=a", "lumora://auth?code=b"}, std::nullopt},
      {{"/usr/bin/lumora", "https://lumora.example/?code=a"}, std::nullopt},
      {{"/usr/bin/lumora", "not a url"}, std::nullopt},
      {{"/usr/bin/lumora", "lumorax://auth?code=a"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.size() > 1 ? c.argv[1] : "(no argument)");
    EXPECT_EQ(launch_link(c.argv, schemes), c.link);
  }
}

TEST(DeepLink, IntakeHandsEachAcceptedLinkToEveryListenerAsAList) {
  DeepLinkIntake intake;
  std::vector<std::vector<std::string>> first, second;
  intake.listen([&](const std::vector<std::string>& urls) { first.push_back(urls); });

  intake.take_launch_arguments({"lumora", "lumora://auth?code=AbC123"});
  EXPECT_TRUE(first.empty()) << "announced before the facility was initialised";

  // The listener attached before init stays attached, but the link taken before it is dropped, not
  // queued: the first listener ends up with one list, not two.
  intake.init({"lumora"});
  intake.listen([&](const std::vector<std::string>& urls) {
    second.push_back(urls);
    // A listener may attach another without deadlock.
    intake.listen([](const std::vector<std::string>&) {});
  });
  intake.take_launch_arguments({"lumora", "LUMORA://auth?code=AbC123"});
  intake.take_launch_arguments({"lumora", "https://lumora.example/"});
  intake.take_launch_arguments({"lumora"});
  const std::vector<std::vector<std::string>> heard{{"lumora://auth?code=AbC123"}};
  EXPECT_EQ(first, heard);
  EXPECT_EQ(second, heard);
}

}  // namespace
}  // namespace lumora
