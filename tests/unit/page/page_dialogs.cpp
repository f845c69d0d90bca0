#include "page/page_dialogs.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumora {
namespace {

TEST(PageDialogs, OnlyTheServiceOriginAsksForCredentials) {
  const struct {
    const char* request;
    const char* service;
    bool allowed;
  } cases[] = {
      {"https://lumora.example", "https://lumora.example", true},
      {"https://www.lumora.example", "https://lumora.example", false},
      {"https://lumora.example:8443", "https://lumora.example", false},
      {"http://lumora.example", "https://lumora.example", false},
      {"https://evil.example", "https://lumora.example", false},
      {"", "https://lumora.example", false},
      {"", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(may_ask_for_credentials(c.request, c.service), c.allowed) << c.request << " / " << c.service;
}

TEST(PrintActivation, OneDialogPerRecentUserActivation) {
  using namespace std::chrono_literals;
  // A script of events: 'i' a user's input, 'p' a call to print, 'w' a
  // second passes; the result is which calls raise the dialog.
  const struct {
    const char* name;
    const char* events;
    std::vector<bool> shown;
  } cases[] = {
      {"a page alone never", "ppp", {false, false, false}},
      {"a click that prints", "ip", {true}},
      {"a loop after one click shows one", "ippp", {true, false, false}},
      {"each click shows one", "ipip", {true, true}},
      {"within the activation's 5 s", "iwwwwwp", {true}},
      {"not after them", "iwwwwwwp", {false}},
      {"a later click counts anew", "iwwwwwwpip", {false, true}},
  };
  for (const auto& c : cases) {
    PrintActivation activation;
    PrintActivation::Clock::time_point now{};
    std::vector<bool> shown;
    for (const char* e = c.events; *e; ++e) {
      if (*e == 'i') activation.user_input(now);
      if (*e == 'w') now += 1s;
      if (*e == 'p') shown.push_back(activation.take(now));
    }
    EXPECT_EQ(shown, c.shown) << c.name;
  }
}

}  // namespace
}  // namespace lumora
