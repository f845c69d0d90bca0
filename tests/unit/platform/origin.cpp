/*
 * Pins how an address is reduced to an origin and how addresses are compared through it. Parsing
 * gives either an origin with one canonical text or nothing. Membership is expected to follow the
 * parsed form, whatever the spelling, while a configured value is accepted only if it is already
 * spelled canonically.
 */
#include "platform/origin.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

TEST(Origin, IsParsedAndSerialisedOnce) {
  struct Case {
    const char* input;
    const char* text;  // nullptr: no origin
  } cases[] = {
      {"https://lumora.example", "https://lumora.example"},
      {"HTTPS://Lumora.EXAMPLE:443/path?q#f", "https://lumora.example"},
      {"http://127.0.0.1:80/", "http://127.0.0.1"},
      {"http://127.0.0.1:47801/x", "http://127.0.0.1:47801"},
      {"http://[::1]:8080", "http://[::1]:8080"},
      {"blob:https://lumora.example/uuid", "https://lumora.example"},
      {"data:image/png;base64,AAAA", nullptr},
      {"about:blank", nullptr},
      {"not a url", nullptr},
  };
  for (const auto& c : cases) {
    auto origin = Origin::parse(c.input);
    if (!c.text) {
      EXPECT_FALSE(origin) << c.input;
      continue;
    }
    ASSERT_TRUE(origin) << c.input;
    EXPECT_EQ(origin->text(), c.text) << c.input;
  }
}

TEST(Origin, ComparesParsedNotSpelled) {
  auto service = Origin::parse("https://lumora.example");
  ASSERT_TRUE(service);
  // A trailing dot is part of the host, so "lumora.example." is another origin. It stands in this
  // list as the one entry for which the loop expects false.
  for (const char* same : {"https://LUMORA.example/a", "https://lumora.example:443", "https://lumora.example./"})
    EXPECT_EQ(service->contains(same), std::string_view(same) != "https://lumora.example./") << same;
  for (const char* other : {"http://lumora.example", "https://lumora.example:8443", "https://evil.lumora.example",
                            "https://lumora.example.evil", "data:text/html,x", ""})
    EXPECT_FALSE(service->contains(other)) << other;
}

TEST(Origin, ASettingMustBeWrittenAsItIsSerialised) {
  for (const char* good : {"https://lumora.example", "http://127.0.0.1:47801", "http://[::1]:8080"})
    EXPECT_TRUE(origin_is_normalised(good)) << good;
  // A default port is dropped when an origin is written out, so a text with :443 or :0443 cannot
  // equal its own serialisation. A final slash alone is also enough for a refusal.
  for (const char* bad :
       {"https://Lumora.example", "HTTPS://lumora.example", "https://lumora.example:443", "http://127.0.0.1:80",
        "https://lumora.example/", "https://lumora.example:0443", "https://xn--lumra-7ua.example/x", "data:x", ""})
    EXPECT_FALSE(origin_is_normalised(bad)) << bad;
}

}  // namespace
}  // namespace lumora
