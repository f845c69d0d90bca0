// The commands' names and the login URL.
#include "bridge/commands.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

const std::string kOrigin = "http://127.0.0.1:47801";

TEST(FindCommand, NamesAreExact) {
  const struct {
    std::string_view name;
    std::optional<Command> command;
  } cases[] = {
      {"presence", Command::Presence},
      {"clear_presence", Command::ClearPresence},
      {"open_login", Command::OpenLogin},
      {"media_report", Command::MediaReport},
      {"media-report", std::nullopt},
      {"print_page", Command::PrintPage},
      {"Presence", std::nullopt},
      {"presence ", std::nullopt},
      {"clear-presence", std::nullopt},
      {"", std::nullopt},
      {"plugin:opener|open_url", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_command(c.name), c.command) << c.name;
}

TEST(LoginUrl, NonceIsAppendedOnlyWhenSafe) {
  const std::string base = kOrigin + "/auth/google?desktop=1";
  const std::string n20(20, 'a'), n64 = std::string(62, 'Z') + "-_", n19(19, 'a'), n65(65, '0');
  const struct {
    std::optional<std::string> nonce;
    std::string url;
  } cases[] = {
      {std::nullopt, base},
      {n20, base + "&n=" + n20},
      {n64, base + "&n=" + n64},
      {"Az09-_Az09-_Az09-_Az09-_", base + "&n=Az09-_Az09-_Az09-_Az09-_"},
      {n19, base},
      {n65, base},
      {"", base},
      {std::string(31, 'a') + ".", base},
      {std::string(31, 'a') + "+", base},
      {std::string(31, 'a') + "=", base},
      {std::string(31, 'a') + "&", base},
      {std::string(30, 'a') + "é", base},  // 32 bytes, one of them not ASCII
  };
  for (const auto& c : cases) {
    auto url = login_url(kOrigin, "google", c.nonce);
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(*url, c.url) << c.nonce.value_or("(none)");
  }
}

TEST(LoginUrl, OnlyGoogle) {
  for (const char* provider : {"Google", "GOOGLE", "google ", "", "github"}) {
    auto url = login_url(kOrigin, provider, std::nullopt);
    ASSERT_FALSE(url.ok()) << provider;
    EXPECT_EQ(url.error(), "login desconhecido");
  }
}

}  // namespace
}  // namespace lumora
