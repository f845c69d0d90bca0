// The media session decoder and the MPRIS values made from it.
#include "media/media_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumora {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

std::optional<MediaSessionRecord> decode(const std::string& body) { return decode_media_report("{" + body + "}"); }

// The enum value of an action is its bit number, so it must stay below 32. Setting a bit twice
// changes nothing, so neither order nor repetition matters.
uint32_t bits(std::initializer_list<MediaAction> actions) {
  uint32_t b = 0;
  for (auto a : actions) b |= 1u << unsigned(a);
  return b;
}

// Each case compares the whole record, so members that are left out or have a bad type or range
// must stay at their defaults: one bad member costs just itself, not the report. An artwork entry
// counts with the largest of its sizes, so "96x96 512x512" beats 256x256, while entries of other
// schemes lose whatever size they claim.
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
  // Well-formed JSON, but 8 bytes past the bound: 6 before the filler and 2 after it.
  std::string huge = R"({"x":")" + std::string(kMaxMediaReport, 'a') + "\"}";
  EXPECT_FALSE(decode_media_report(huge));
}

TEST(DecodeMediaReport, BoundsEveryField) {
  // Cut at a character: "é" is two bytes and never split.
  std::string title(kMaxMediaText - 1, 'a');
  // One byte of the bound is left and the first é needs two, so the cut falls before it and the
  // title ends one byte short. The artist is plain ASCII and fills the bound exactly.
  title += "éé";
  auto state = decode(R"("metadata":{"title":")" + title + R"(","artist":")" + std::string(5000, 'b') + "\"}");
  ASSERT_TRUE(state && state->metadata);
  EXPECT_EQ(state->metadata->title, std::string(kMaxMediaText - 1, 'a'));
  EXPECT_EQ(state->metadata->artist.size(), kMaxMediaText);

  // A cover URL past its bound is left out; entries past the count are not read.
  std::string big = "https://a/" + std::string(kMaxArtworkUrl, 'x');
  // The long entry claims 900x900 and the other names no size, so the long one would win if it
  // were not dropped before sizes are compared.
  state = decode(R"("metadata":{"artwork":[{"src":")" + big + R"(","sizes":"900x900"},{"src":"https://a/ok"}]})");
  ASSERT_TRUE(state && state->metadata);
  EXPECT_EQ(state->metadata->artwork, "https://a/ok");
  std::string many = R"("metadata":{"artwork":[)";
  // These entries name no sizes and rank equal, so the first one is kept. The entry added after
  // them is the first past the count, and its 999x999 would win if it were read.
  for (size_t i = 0; i < kMaxArtworkEntries; ++i) many += R"({"src":"https://a/)" + std::to_string(i) + "\"},";
  many += R"({"src":"https://a/late","sizes":"999x999"}]})";
  state = decode(many);
  ASSERT_TRUE(state && state->metadata);
  EXPECT_EQ(state->metadata->artwork, "https://a/0");
}

// A declared state other than None wins even against playing elements. The elements count just
// when the page declares nothing.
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

// Times are in seconds. The elements stay at None and position_serial at its default, so a test
// that compares serials sets them itself.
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
  // While playing, the result is position + elapsed * rate, held between zero and the duration: 10
  // + 2 * 2 gives 14 s, 99 + 30 is cut to 100, and 1 - 5 is raised to 0. An infinite duration
  // leaves the upper end open.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mpris_position_us(c.state, c.elapsed), c.expected);
  }
}

// A report may repeat an old position state, and taking it at face value would throw playback back
// to where it stood when the page set it. So carry_position compares the serials: for a repeat it
// moves the old position on by the elapsed seconds, for a new one it keeps the page's value.
TEST(MprisValues, OnlyThePagesOwnPositionStatesMoveTheTimeBase) {
  using enum Playback;
  auto prev = at(100, 10, 1, Playing);
  prev.position_serial = 3;
  // Another report (a loop of the element, a new action handler) with the same position state.
  auto same = prev;
  // Both serials are 3, so the base becomes 10 + 4 * 1 = 14.
  EXPECT_EQ(carry_position(prev, 4, same).position->position, 14);
  auto paused = prev;
  paused.declared = Paused;
  // The 4 seconds were played under the previous state, so they count although the new one is
  // paused. From then on the position stands, even 100 s later.
  EXPECT_EQ(mpris_position_us(carry_position(prev, 4, paused), 100), 14'000'000) << "a pause freezes where it got to";
  // A new position state from the page is taken as it is.
  auto seek = at(100, 50, 1, Playing);
  seek.position_serial = 4;
  EXPECT_EQ(carry_position(prev, 4, seek).position->position, 50);
  EXPECT_EQ(carry_position(MediaSessionRecord{}, 4, same).position->position, 10);
}

// A relative seek is clamped, an absolute one is refused. Offsets come in microseconds and results
// are seconds: 10 + 5 = 15, 10 - 50 stops at 0, 10 + 500 stops at 100. A target outside 0 to 100
// gives nothing, and without a position state even 0 does.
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

  // The new position is compared with the one the old state would have reached. Playing from 10
  // for 2 s leads to 12, so 12.3 passes as drift and 60 is a jump. MPRIS clients count the
  // position on by themselves, so they need to hear of jumps but not of drift.
  const auto playing = at(100, 10, 1, Playing);
  EXPECT_FALSE(position_jumped(playing, 2, at(100, 12.3, 1, Playing))) << "where it was going";
  EXPECT_TRUE(position_jumped(playing, 2, at(100, 60, 1, Playing))) << "a seek";
  EXPECT_TRUE(position_jumped(at(100, 99, 1, Playing), 1, at(100, 0.2, 1, Playing))) << "a loop";
  EXPECT_FALSE(position_jumped(playing, 2, MediaSessionRecord{})) << "no position state now";
  // Without an old position state the expected position is 0, so a start at 40 is a jump.
  EXPECT_FALSE(position_jumped(MediaSessionRecord{}, 0, at(100, 0, 1, Playing))) << "a first start";
  EXPECT_TRUE(position_jumped(MediaSessionRecord{}, 0, at(100, 40, 1, Playing)));
}

// Scheme, host and port must all match. Case in scheme and host does not matter, and port 443
// written out equals an https origin without a port. A subdomain, a longer name that begins with
// the service's, and localhost for the loopback address are other hosts. A data: image needs no
// service, but it needs an image type.
TEST(Covers, SourcesAreTheServicesExactOriginOrData) {
  const auto local = Origin::parse("http://127.0.0.1:47801");
  const auto remote = Origin::parse("https://lumora.example");
  const std::optional<Origin> none;
  const struct {
    const std::optional<Origin>& service;
    const char* url;
    CoverSource expected;
  } cases[] = {
      {local, "http://127.0.0.1:47801/c.png", CoverSource::Service},
      {local, "HTTP://127.0.0.1:47801/media/c.png?x#y", CoverSource::Service},
      {remote, "https://lumora.example/c.png", CoverSource::Service},
      {remote, "https://LUMORA.example:443/c.png", CoverSource::Service},
      {local, "data:image/png;base64,AAAA", CoverSource::Data},
      {none, "data:image/png;base64,AAAA", CoverSource::Data},
      // Another port, another host of the window's, another scheme: another origin.
      {local, "http://127.0.0.1:47802/c.png", CoverSource::Refused},
      {local, "http://127.0.0.1/c.png", CoverSource::Refused},
      {local, "http://localhost:47801/c.png", CoverSource::Refused},
      {local, "http://localhost:9/c.png", CoverSource::Refused},
      {local, "http://[::1]:47801/c.png", CoverSource::Refused},
      {local, "http://127.0.0.2:47801/c.png", CoverSource::Refused},
      {local, "https://127.0.0.1:47801/c.png", CoverSource::Refused},
      {remote, "http://lumora.example/c.png", CoverSource::Refused},
      {remote, "https://lumora.example:8443/c.png", CoverSource::Refused},
      {remote, "https://cdn.lumora.example/c.png", CoverSource::Refused},
      {remote, "https://lumora.localhost/c.png", CoverSource::Refused},
      {remote, "https://discord.com/c.png", CoverSource::Refused},
      {remote, "https://evil.example/c.png", CoverSource::Refused},
      {remote, "https://lumora.example.evil.example/c.png", CoverSource::Refused},
      {none, "https://lumora.example/c.png", CoverSource::Refused},
      // Not a fetch at all.
      {remote, "blob:https://lumora.example/1", CoverSource::Refused},
      {remote, "ftp://lumora.example/c.png", CoverSource::Refused},
      {remote, "file:///home/u/.ssh/id_rsa", CoverSource::Refused},
      {remote, "data:text/html;base64,AAAA", CoverSource::Refused},
      {remote, "not a url", CoverSource::Refused},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cover_source(c.url, c.service), c.expected)
        << c.url << " for " << (c.service ? c.service->text() : "none");
}

// The signature must start at byte 0 and be complete: a space before it or a missing last byte
// gives no format. WebP needs RIFF at byte 0 and WEBP at byte 8; the size between them does not
// matter, so zero passes as well as 0x24.
TEST(Covers, FormatsAreReadFromTheBytes) {
  using enum CoverFormat;
  const struct {
    std::string bytes;
    std::optional<CoverFormat> expected;
  } cases[] = {
      {std::string("\x89PNG\r\n\x1a\n", 8), Png},
      {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), Png},
      {std::string("\xff\xd8\xff\xe0\0\x10JFIF", 10), Jpeg},
      {"\xff\xd8\xff\xdb", Jpeg},
      {std::string("GIF89a\x01\0\x01\0", 10), Gif},
      {"GIF87a", Gif},
      {std::string("RIFF\x24\0\0\0WEBPVP8 ", 16), Webp},
      {std::string("RIFF\0\0\0\0WEBP", 12), Webp},
      // Whatever it was labelled: scripts, markup, other formats, a cut header.
      {"", std::nullopt},
      {R"(<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>)", std::nullopt},
      {R"(<?xml version="1.0"?><svg xmlns="http://www.w3.org/2000/svg"/>)", std::nullopt},
      {"<!doctype html><script>alert(1)</script>", std::nullopt},
      {"<html>\x89PNG\r\n\x1a\n", std::nullopt},
      {std::string(" \x89PNG\r\n\x1a\n", 9), std::nullopt},
      {"\x89PNG\r\n\x1a", std::nullopt},
      {"\x89PNG", std::nullopt},
      {"\xff\xd8", std::nullopt},
      {"GIF88a", std::nullopt},
      {"GIF8", std::nullopt},
      {std::string("RIFF\x24\0\0\0WAVEfmt ", 16), std::nullopt},
      {std::string("RIFF\x24\0\0\0WEB", 11), std::nullopt},
      {std::string("\0\0\0\x1c", 4) + "ftypavif", std::nullopt},
      {"BM\x36\0\0\0", std::nullopt},
      {"%PDF-1.7", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(cover_format(c.bytes), c.expected);
  }
}

TEST(Covers, PruningTakesTheOldestUntilBothBoundsHold) {
  // The fields are name, time and bytes. The list is not sorted, so covers_to_remove has to order
  // it by time itself.
  const std::vector<CachedCover> files = {
      {"d", 40, 10}, {"a", 10, 30}, {"c", 30, 20}, {"b", 20, 40}, {"e", 50, 50},
  };  // oldest first: a b c d e; 150 bytes in all
  const struct {
    const char* name;
    std::vector<CachedCover> files;
    size_t max_files;
    uint64_t max_bytes;
    std::vector<std::string> expected;
  } cases[] = {
      {"within both", files, 5, 150, {}},
      {"one file too many", files, 4, 1000, {"a"}},
      {"three too many", files, 2, 1000, {"a", "b", "c"}},
      {"bytes over", files, 10, 100, {"a", "b"}},
      {"bytes over by one", files, 10, 149, {"a"}},
      {"both: the count holds first", files, 4, 50, {"a", "b", "c", "d"}},
      {"both: the bytes hold first", files, 2, 130, {"a", "b", "c"}},
      {"nothing may stay", files, 0, 1000, {"a", "b", "c", "d", "e"}},
      {"no bytes may stay", files, 10, 0, {"a", "b", "c", "d", "e"}},
      {"empty", {}, 0, 0, {}},
      {"the same time: by name", {{"y", 5, 1}, {"x", 5, 1}, {"z", 1, 1}}, 1, 100, {"z", "x"}},
      {"times past 2^31 s", {{"new", int64_t(3e18), 1}, {"old", int64_t(2e18), 1}}, 1, 100, {"old"}},
  };
  // A total equal to its bound is within it. With a bound of 100 bytes, dropping a (30) leaves 120
  // and dropping b (40) leaves 80, so c stays. With 4 files and 50 bytes the count holds after a,
  // but the total goes 120, 80, 60, 50 and takes b, c and d too.
  for (const auto& c : cases) EXPECT_EQ(covers_to_remove(c.files, c.max_files, c.max_bytes), c.expected) << c.name;
}

TEST(Covers, TheCacheBoundsHoldWhatTheyMust) {
  // A page's data: cover fits its report; the byte bound holds a few
  // largest covers and the count of ordinary ones.
  EXPECT_LE(5 + kMaxCoverTypeText + 8 + (kMaxPageCoverBytes + 2) / 3 * 4, kMaxArtworkUrl);
  EXPECT_GT(kMaxPageCoverBytes, 1u << 20);
  EXPECT_GE(kCoverCacheBytes, kKeptCovers * 300'000);
  EXPECT_GE(kCoverCacheBytes, 16 * kMaxCoverBytes);
}

// The 12 base64 characters decode to the eight bytes of the PNG signature, so a bound of 7 refuses
// them. The 4000 characters further down stand for 3000 bytes, against a bound of 100.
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

// Parameters and upper case are accepted, a missing subtype or a line break is not. SVG passes as
// a type although cover_format finds no format in SVG bytes, so a good label does not settle the
// format.
TEST(Covers, ImageTypes) {
  for (const char* type : {"image/png", "image/jpeg; charset=binary", "IMAGE/WEBP", "image/svg+xml"})
    EXPECT_TRUE(is_image_type(type)) << type;
  for (const char* type : {"", "image/", "text/html", "application/octet-stream", "image/png\nx", "imagex/png"})
    EXPECT_FALSE(is_image_type(type)) << type;
}

// The name is 64 lowercase hex digits whatever the input holds, so slashes and dots in a URL
// cannot form a path.
TEST(Covers, FileNamesAreStableAndPlain) {
  const std::string a = cover_file_name("https://lumora.example/c.png");
  EXPECT_EQ(a, cover_file_name("https://lumora.example/c.png"));
  EXPECT_NE(a, cover_file_name("https://lumora.example/d.png"));
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(cover_file_name("../../etc/passwd").find_first_not_of("0123456789abcdef"), std::string::npos);
}

// The check in front of && makes the script do nothing in a page that lacks the object. The
// number's key depends on the action: seekTime for an absolute seek, seekOffset for a relative
// one.
TEST(MediaScripts, ActionScriptsNameTheActionAndItsTime) {
  EXPECT_EQ(media_action_script(MediaAction::Play),
            R"(window.__LUMORA_MEDIA__ && window.__LUMORA_MEDIA__.act("play", {}))");
  EXPECT_EQ(media_action_script(MediaAction::SeekTo, 12.5),
            R"(window.__LUMORA_MEDIA__ && window.__LUMORA_MEDIA__.act("seekto", {"seekTime":12.5}))");
  EXPECT_EQ(media_action_script(MediaAction::SeekForward, 5),
            R"(window.__LUMORA_MEDIA__ && window.__LUMORA_MEDIA__.act("seekforward", {"seekOffset":5.0}))");
  // The round trip covers every value from 0 to kMediaActionCount - 1, so the enum must have no
  // gaps.
  for (int i = 0; i < kMediaActionCount; ++i)
    EXPECT_EQ(media_action_from_name(media_action_name(MediaAction(i))), MediaAction(i));
}

// The origin is put in as a quoted string with its inner quote escaped, so it cannot end the
// literal early. The byte count is put in as a bare number.
TEST(MediaScripts, PageScriptGetsLiterals) {
  EXPECT_EQ(media_page_script("o=__LUMORA_SERVICE_ORIGIN__;", "https://a\"b"), R"(o="https://a\"b";)");
  EXPECT_EQ(media_page_script("n=__LUMORA_COVER_BYTES__;", "https://a"),
            "n=" + std::to_string(kMaxPageCoverBytes) + ";");
}

}  // namespace
}  // namespace lumora
