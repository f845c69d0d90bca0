// The activity sent to Discord for a track, byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "presence/activity.h"
#include "presence/discord_ipc.h"

namespace lumora {
namespace {

constexpr int64_t NOW = 1'700'000'000;
const std::string kOrigin = "http://127.0.0.1:47801";
const std::string kButton = R"("buttons":[{"label":"Ouvir no Lumora","url":"http://127.0.0.1:47801"}])";

std::string repeat(std::string_view unit, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += unit;
  return out;
}

Playing track(std::string title, std::string artist, std::optional<std::string> cover, double duration, double position,
              bool playing) {
  return {std::move(title), std::move(artist), std::move(cover), duration, position, playing};
}

struct ActivityCase {
  const char* name;
  Playing playing;
  std::string json;
};

TEST(Activity, JsonForEachKindOfTrack) {
  const std::string cover255 = "https://" + repeat("c", 247);
  const std::string cover256 = cover255 + "c";
  // 300 characters of one, two, three and four bytes each.
  const std::string mixed = repeat("aé€😀", 75);
  const std::string mixed128 = repeat("aé€😀", 32);
  const ActivityCase cases[] = {
      {"playing with cover", track("Song", "Band", "https://img.example/c.png", 200.5, 30.9, true),
       R"({"assets":{"large_image":"https://img.example/c.png","large_text":"Lumora"},)" + kButton +
           R"(,"details":"Song","state":"Band","timestamps":{"end":1700000170,"start":1699999970},"type":2})"},
      {"paused", track("Song", "Band", std::nullopt, 200, 30, false),
       R"({"assets":{"large_text":"Lumora"},)" + kButton + R"(,"details":"Song","state":"Band","type":2})"},
      {"live stream: zero duration", track("Song", "Band", std::nullopt, 0, 30, true),
       R"({"assets":{"large_text":"Lumora"},)" + kButton + R"(,"details":"Song","state":"Band","type":2})"},
      {"negative duration", track("Song", "Band", std::nullopt, -5, 0, true),
       R"({"assets":{"large_text":"Lumora"},)" + kButton + R"(,"details":"Song","state":"Band","type":2})"},
      {"negative position starts now", track("Song", "Band", std::nullopt, 200, -12.5, true),
       R"({"assets":{"large_text":"Lumora"},)" + kButton +
           R"(,"details":"Song","state":"Band","timestamps":{"end":1700000200,"start":1700000000},"type":2})"},
      {"huge position saturates and wraps", track("Song", "Band", std::nullopt, 1e300, 1e300, true),
       R"({"assets":{"large_text":"Lumora"},)" + kButton +
           R"(,"details":"Song","state":"Band","timestamps":{"end":1700000000,"start":-9223372035154775807},"type":2})"},
      {"huge duration wraps", track("Song", "Band", std::nullopt, 1e300, 0, true),
       R"({"assets":{"large_text":"Lumora"},)" + kButton +
           R"(,"details":"Song","state":"Band","timestamps":{"end":-9223372035154775809,"start":1700000000},"type":2})"},
      {"http cover left out", track("Song", "Band", "http://img.example/c.png", 0, 0, false),
       R"({"assets":{"large_text":"Lumora"},)" + kButton + R"(,"details":"Song","state":"Band","type":2})"},
      {"HTTPS in capitals left out", track("Song", "Band", "HTTPS://img.example/c.png", 0, 0, false),
       R"({"assets":{"large_text":"Lumora"},)" + kButton + R"(,"details":"Song","state":"Band","type":2})"},
      {"255-byte cover kept", track("Song", "Band", cover255, 0, 0, false),
       R"({"assets":{"large_image":")" + cover255 + R"(","large_text":"Lumora"},)" + kButton +
           R"(,"details":"Song","state":"Band","type":2})"},
      {"256-byte cover left out", track("Song", "Band", cover256, 0, 0, false),
       R"({"assets":{"large_text":"Lumora"},)" + kButton + R"(,"details":"Song","state":"Band","type":2})"},
      {"one-character artist padded", track("Song", "X", std::nullopt, 0, 0, false),
       R"({"assets":{"large_text":"Lumora"},)" + kButton + R"(,"details":"Song","state":"X ","type":2})"},
      {"empty title is two spaces", track("", "Band", std::nullopt, 0, 0, false),
       R"({"assets":{"large_text":"Lumora"},)" + kButton + R"(,"details":"  ","state":"Band","type":2})"},
      {"300 multi-byte characters cut to 128", track(mixed, "Band", std::nullopt, 0, 0, false),
       R"({"assets":{"large_text":"Lumora"},)" + kButton + R"(,"details":")" + mixed128 +
           R"(","state":"Band","type":2})"},
      {"JSON escapes", track("a\"b\\c\nd\x01/é", "Band", std::nullopt, 0, 0, false),
       R"({"assets":{"large_text":"Lumora"},)" + kButton +
           R"(,"details":"a\"b\\c\nd\u0001/é","state":"Band","type":2})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(discord::dump(build_activity(c.playing, NOW, kOrigin)), c.json);
  }
}

TEST(Activity, ClipCountsUnicodeScalarValues) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", "  "},
      {"a", "a "},
      {"é", "é "},
      {"😀", "😀 "},
      {"ab", "ab"},
      {"e\u0301", "e\u0301"},  // a combining accent is a character of its own
      {repeat("é", 128), repeat("é", 128)},
      {repeat("é", 129), repeat("é", 128)},
      {repeat("😀", 200), repeat("😀", 128)},
  };
  for (const auto& c : cases) EXPECT_EQ(clip_activity_text(c.in), c.out) << c.in;
}

TEST(Activity, SecondsSaturate) {
  EXPECT_EQ(saturating_seconds(30.9), 30);
  EXPECT_EQ(saturating_seconds(-30.9), -30);
  EXPECT_EQ(saturating_seconds(9223372036854775807.0), INT64_MAX);            // rounds up to 2^63
  EXPECT_EQ(saturating_seconds(9223372036854774784.0), 9223372036854774784);  // largest double below 2^63
  EXPECT_EQ(saturating_seconds(-1e300), INT64_MIN);
  EXPECT_EQ(saturating_seconds(std::nan("")), 0);
}

TEST(Activity, WallClockBeforeEpochIsZero) {
  using namespace std::chrono;
  EXPECT_EQ(unix_seconds(system_clock::time_point(seconds(NOW) + milliseconds(999))), NOW);
  EXPECT_EQ(unix_seconds(system_clock::time_point(-seconds(5))), 0);
}

}  // namespace
}  // namespace lumora
