#include "page/page_dialogs.h"

#include <gtest/gtest.h>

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
      {"HTTPS://LUMORA.example:443", "https://lumora.example", true},
      {"", "https://lumora.example", false},
      {"null", "https://lumora.example", false},
      {"", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(may_ask_for_credentials(c.request, Origin::parse(c.service)), c.allowed)
        << c.request << " / " << c.service;
}

}  // namespace
}  // namespace lumora
