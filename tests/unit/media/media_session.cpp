// The media session decoder and the MPRIS values made from it.
#include "media/media_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumora {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

std::optional<MediaSessionRecord> decode(const std::string& body) { return decode_media_report("{" + body + "}"); }

uint32_t bits(std::initializer_list<MediaAction> actions) {
  uint32_t b = 0;
  for (auto a : actions) b |= 1u << unsigned(a);
  return b;
}

TEST(DecodeMediaReport, ReadsWhatThePageReports) {
  const struct {
    const char* name;
    std::string body;
    MediaSessionRecord expected;
  } cases[] = {
      {"nothing set", R"("metadata":null,"playbackState":"none","elements":"none","position":null,"actions":[])", {}},
      {"metadata",
       R"("metadata":{"title":"Luz","artist":"Banda","album":"Demo","artwork":[]},"playbackState":"playing")",
       {MediaMetadataRecord{"Luz", "Banda", "Demo", ""}, Playback::Playing}},
      {"missing metadata texts are empty", R"("metadata":{"title":5})", {MediaMetadataRecord{}}},
      {"the largest artwork of a usable scheme",
       R"("metadata":{"artwork":[{"src":"https://a/s.png","sizes":"64x64"},{"src":"https://a/l.png","sizes":"96x96 512x512"},
          {"src":"javascript:void 0","sizes":"4096x4096"},{"src":"file:///etc/passwd","sizes":"any"},
          {"src":"https://a/m.png","sizes":"256x256"}]})",
       {MediaMetadataRecord{"", "", "", "https://a/l.png"}}},
      {"a data: image and no sizes",
       R"("metadata":{"artwork":[{"src":"data:image/png;base64,AAAA"},{"src":"data:text/html,x","sizes":"9x9"}]})",
       {MediaMetadataRecord{"", "", "", "data:image/png;base64,AAAA"}}},
      {"paused",
       R"("playbackState":"paused","elements":"playing")",
       {std::nullopt, Playback::Paused, Playback::Playing}},
      {"unknown playback states are none", R"("playbackState":"rewinding","elements":true)", {}},
      {"position",
       R"("position":{"duration":184,"position":30.5,"playbackRate":1})",
       {std::nullopt, Playback::None, Playback::None, MediaPositionRecord{184, 30.5, 1}}},
      {"the page's count of position states",
       R"("position":{"duration":9,"position":1,"playbackRate":1},"positionSerial":7)",
       {std::nullopt, Playback::None, Playback::None, MediaPositionRecord{9, 1, 1}, 7}},
      {"a live stream",
       R"("position":{"duration":"Infinity","position":12,"playbackRate":2})",
       {std::nullopt, Playback::None, Playback::None, MediaPositionRecord{kInf, 12, 2}}},
      {"a position past the end is dropped", R"("position":{"duration":10,"position":11,"playbackRate":1})", {}},
      {"a negative duration is dropped", R"("position":{"duration":-1,"position":0,"playbackRate":1})", {}},
      {"a zero rate is dropped", R"("position":{"duration":10,"position":1,"playbackRate":0})", {}},
      {"a missing duration is dropped", R"("position":{"position":1})", {}},
      {"actions, unknown ones and duplicates ignored",
       R"("actions":["play","pause","nexttrack","skipad","play",7,"seekto"])",
       {std::nullopt, Playback::None, Playback::None, std::nullopt, 0,
        bits({MediaAction::Play, MediaAction::Pause, MediaAction::NextTrack, MediaAction::SeekTo})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = decode(c.body);
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, c.expected);
  }
}

TEST(DecodeMediaReport, RefusesWhatIsNotAReport) {
  for (const char* text :
       {"", "null", "[]", R"("metadata")", "{\"metadata\":null", R"({"metadata":{"title":"\ud800"}})"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(decode_media_report(text));
  }
  std::string huge = R"({"x":")" + std::string(kMaxMediaReport, 'a') + "\"}";
  EXPECT_FALSE(decode_media_report(huge));
}

TEST(DecodeMediaReport, BoundsEveryField) {
  // Cut at a character: "é" is two bytes and never split.
  std::string title(kMaxMediaText - 1, 'a');
  title += "éé";
  auto state = decode(R"("metadata":{"title":")" + title + R"(","artist":")" + std::string(5000, 'b') + "\"}");
  ASSERT_TRUE(state && state->metadata);
  EXPECT_EQ(state->metadata->title, std::string(kMaxMediaText - 1, 'a'));
  EXPECT_EQ(state->metadata->artist.size(), kMaxMediaText);

  // A cover URL past its bound is left out; entries past the count are not read.
  std::string big = "https://a/" + std::string(kMaxArtworkUrl, 'x');
  state = decode(R"("metadata":{"artwork":[{"src":")" + big + R"(","sizes":"900x900"},{"src":"https://a/ok"}]})");
  ASSERT_TRUE(state && state->metadata);
  EXPECT_EQ(state->metadata->artwork, "https://a/ok");
  std::string many = R"("metadata":{"artwork":[)";
  for (size_t i = 0; i < kMaxArtworkEntries; ++i) many += R"({"src":"https://a/)" + std::to_string(i) + "\"},";
  many += R"({"src":"https://a/late","sizes":"999x999"}]})";
  state = decode(many);
  ASSERT_TRUE(state && state->metadata);
  EXPECT_EQ(state->metadata->artwork, "https://a/0");
}

TEST(MprisValues, PlaybackStatusIsTheDeclaredStateElseTheElements) {
  using enum Playback;
  const struct {
    Playback declared, elements;
    const char* expected;
  } cases[] = {
      {Playing, None, "Playing"}, {Paused, Playing, "Paused"}, {None, Playing, "Playing"},
      {None, Paused, "Paused"},   {None, None, "Stopped"},
  };
  for (const auto& c : cases) {
    MediaSessionRecord s;
    s.declared = c.declared;
    s.elements = c.elements;
    s.metadata = MediaMetadataRecord{"t"};
    EXPECT_EQ(mpris_playback_status(s), c.expected) << int(c.declared) << " " << int(c.elements);
  }
}

TEST(MprisValues, TrackIdsAreObjectPaths) {
  EXPECT_EQ(mpris_track_id(1), "/app/lumora/track/1");
  EXPECT_NE(mpris_track_id(1), mpris_track_id(2));
}

MediaSessionRecord at(double duration, double position, double rate, Playback playback) {
  MediaSessionRecord s;
  s.declared = playback;
  s.position = MediaPositionRecord{duration, position, rate};
  return s;
}

TEST(MprisValues, LengthAndPosition) {
  using enum Playback;
  EXPECT_EQ(mpris_length_us(MediaSessionRecord{}), std::nullopt);
  EXPECT_EQ(mpris_length_us(at(184.5, 0, 1, Playing)), 184'500'000);
  EXPECT_EQ(mpris_length_us(at(kInf, 3, 1, Playing)), std::nullopt);

  const struct {
    const char* name;
    MediaSessionRecord state;
    double elapsed;
    int64_t expected;
  } cases[] = {
      {"no position state", MediaSessionRecord{}, 5, 0},
      {"advances while playing", at(100, 10, 1, Playing), 2.5, 12'500'000},
      {"at the page's rate", at(100, 10, 2, Playing), 2, 14'000'000},
      {"stands while paused", at(100, 10, 1, Paused), 30, 10'000'000},
      {"clamped to the length", at(100, 99, 1, Playing), 30, 100'000'000},
      {"backwards, clamped at zero", at(100, 1, -1, Playing), 5, 0},
      {"a live stream keeps going", at(kInf, 10, 1, Playing), 1, 11'000'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mpris_position_us(c.state, c.elapsed), c.expected);
  }
}

TEST(MprisValues, OnlyThePagesOwnPositionStatesMoveTheTimeBase) {
  using enum Playback;
  auto prev = at(100, 10, 1, Playing);
  prev.position_serial = 3;
  // Another report (a loop of the element, a new action handler) with the same position state.
  auto same = prev;
  EXPECT_EQ(carry_position(prev, 4, same).position->position, 14);
  auto paused = prev;
  paused.declared = Paused;
  EXPECT_EQ(mpris_position_us(carry_position(prev, 4, paused), 100), 14'000'000) << "a pause freezes where it got to";
  // A new position state from the page is taken as it is.
  auto seek = at(100, 50, 1, Playing);
  seek.position_serial = 4;
  EXPECT_EQ(carry_position(prev, 4, seek).position->position, 50);
  EXPECT_EQ(carry_position(MediaSessionRecord{}, 4, same).position->position, 10);
}

TEST(MprisValues, SeeksAndJumps) {
  using enum Playback;
  const auto s = at(100, 10, 1, Paused);
  EXPECT_DOUBLE_EQ(seek_target(s, 0, 5'000'000), 15);
  EXPECT_DOUBLE_EQ(seek_target(s, 0, -50'000'000), 0);
  EXPECT_DOUBLE_EQ(seek_target(s, 0, 500'000'000), 100);
  EXPECT_EQ(set_position_target(s, 42'000'000), 42);
  EXPECT_EQ(set_position_target(s, -1), std::nullopt);
  EXPECT_EQ(set_position_target(s, 101'000'000), std::nullopt);
  EXPECT_EQ(set_position_target(MediaSessionRecord{}, 0), std::nullopt);

  const auto playing = at(100, 10, 1, Playing);
  EXPECT_FALSE(position_jumped(playing, 2, at(100, 12.3, 1, Playing))) << "where it was going";
  EXPECT_TRUE(position_jumped(playing, 2, at(100, 60, 1, Playing))) << "a seek";
  EXPECT_TRUE(position_jumped(at(100, 99, 1, Playing), 1, at(100, 0.2, 1, Playing))) << "a loop";
  EXPECT_FALSE(position_jumped(playing, 2, MediaSessionRecord{})) << "no position state now";
  EXPECT_FALSE(position_jumped(MediaSessionRecord{}, 0, at(100, 0, 1, Playing))) << "a first start";
  EXPECT_TRUE(position_jumped(MediaSessionRecord{}, 0, at(100, 40, 1, Playing)));
}

TEST(Covers, Sources) {
  const AllowedHosts hosts{"lumora.example", "lumora.localhost", "discord.com"};
  const struct {
    const char* url;
    CoverSource expected;
  } cases[] = {
      {"https://lumora.example/c.png", CoverSource::Http},
      {"http://cdn.lumora.example:8080/c.png", CoverSource::Http},
      {"data:image/png;base64,AAAA", CoverSource::Data},
      {"https://evil.example/c.png", CoverSource::Refused},
      {"https://evillumora.example/c.png", CoverSource::Refused},
      {"ftp://lumora.example/c.png", CoverSource::Refused},
      {"file:///home/u/.ssh/id_rsa", CoverSource::Refused},
      {"data:text/html;base64,AAAA", CoverSource::Refused},
      {"blob:https://lumora.example/1", CoverSource::Refused},
      {"not a url", CoverSource::Refused},
  };
  for (const auto& c : cases) EXPECT_EQ(cover_source(c.url, hosts), c.expected) << c.url;
}

TEST(Covers, DataImages) {
  auto png = decode_data_cover("data:image/png;base64,iVBORw0KGgo=", 100);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->content_type, "image/png");
  EXPECT_EQ(png->bytes, "\x89PNG\r\n\x1a\n");
  for (const char* url : {"data:image/png,rawtext", "data:text/plain;base64,iVBORw0KGgo=", "data:image/png;base64,",
                          "data:image/png;base64,@@@@", "data:;base64,iVBORw0KGgo=", "https://a/x.png"})
    EXPECT_FALSE(decode_data_cover(url, 100)) << url;
  EXPECT_FALSE(decode_data_cover("data:image/png;base64,iVBORw0KGgo=", 7)) << "larger than the bound";
  EXPECT_FALSE(decode_data_cover("data:image/png;base64," + std::string(4000, 'A'), 100)) << "refused before decoding";
}

TEST(Covers, ImageTypes) {
  for (const char* type : {"image/png", "image/jpeg; charset=binary", "IMAGE/WEBP", "image/svg+xml"})
    EXPECT_TRUE(is_image_type(type)) << type;
  for (const char* type : {"", "image/", "text/html", "application/octet-stream", "image/png\nx", "imagex/png"})
    EXPECT_FALSE(is_image_type(type)) << type;
}

TEST(Covers, FileNamesAreStableAndPlain) {
  const std::string a = cover_file_name("https://lumora.example/c.png");
  EXPECT_EQ(a, cover_file_name("https://lumora.example/c.png"));
  EXPECT_NE(a, cover_file_name("https://lumora.example/d.png"));
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(cover_file_name("../../etc/passwd").find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(MediaScripts, ActionScriptsNameTheActionAndItsTime) {
  EXPECT_EQ(media_action_script(MediaAction::Play),
            R"(window.__LUMORA_MEDIA__ && window.__LUMORA_MEDIA__.act("play", {}))");
  EXPECT_EQ(media_action_script(MediaAction::SeekTo, 12.5),
            R"(window.__LUMORA_MEDIA__ && window.__LUMORA_MEDIA__.act("seekto", {"seekTime":12.5}))");
  EXPECT_EQ(media_action_script(MediaAction::SeekForward, 5),
            R"(window.__LUMORA_MEDIA__ && window.__LUMORA_MEDIA__.act("seekforward", {"seekOffset":5.0}))");
  for (int i = 0; i < kMediaActionCount; ++i)
    EXPECT_EQ(media_action_from_name(media_action_name(MediaAction(i))), MediaAction(i));
}

TEST(MediaScripts, PageScriptGetsLiterals) {
  EXPECT_EQ(media_page_script("o=__LUMORA_SERVICE_ORIGIN__;", "https://a\"b"), R"(o="https://a\"b";)");
}

}  // namespace
}  // namespace lumora
