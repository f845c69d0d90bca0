/*
 * Translates between the page's media reports and the desktop player, and judges covers, without
 * keeping any state. decode_media_report turns a JSON message into a MediaSessionRecord, from
 * which the mpris_ functions derive status, length and position. A record does not know its age:
 * the caller passes the seconds since the report, and carry_position, position_jumped and
 * seek_target all build on the extrapolation in mpris_position_us. The cover functions decide
 * where an image may come from, what it is and which cached files go; the last two functions build
 * the scripts for the page.
 */
#include "media/media_session.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/text.h"
#include "platform/url.h"

namespace lumora {

namespace {

using json = nlohmann::json;

// In the order of MediaAction: the index is the enumerator, in both directions, and also the bit
// number in MediaSessionRecord::actions. A name out of place would call another handler.
constexpr std::array<std::string_view, kMediaActionCount> kActionNames = {
    "play", "pause", "stop", "previoustrack", "nexttrack", "seekto", "seekforward", "seekbackward"};

// text cut to at most max bytes without splitting a UTF-8 sequence.
std::string bounded(std::string text, size_t max) {
  if (text.size() <= max) return text;
  // text[end] is the first byte cut off; while it is a continuation byte, the cut moves back. With
  // max 1024 and a three-byte character at 1022 to 1024, 1022 bytes remain.
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

std::string text_member(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return bounded(it->get<std::string>(), kMaxMediaText);
}

std::optional<double> number(const json& value) {
  if (value.is_number()) {
    double d = value.get<double>();
    return std::isfinite(d) ? std::optional(d) : std::nullopt;
  }
  // JSON has no infinity: the script spells a live stream's duration out.
  if (value.is_string() && value.get<std::string>() == "Infinity") return std::numeric_limits<double>::infinity();
  return std::nullopt;
}

// The largest area a "sizes" list names; "any" (a vector image) beats all.
uint64_t largest_size(std::string_view sizes) {
  // Sizes compare by area: "96x96 512x512" gives 262144. A double space yields an empty piece,
  // skipped like any other without an x.
  uint64_t best = 0;
  while (!sizes.empty()) {
    size_t space = sizes.find(' ');
    std::string_view one = sizes.substr(0, space);
    sizes = space == std::string_view::npos ? std::string_view() : sizes.substr(space + 1);
    if (one == "any") return std::numeric_limits<uint64_t>::max();
    size_t x = one.find_first_of("xX");
    if (x == std::string_view::npos) continue;
    uint32_t w = 0, h = 0;
    const char* begin = one.data();
    const char* end = begin + one.size();
    auto [pw, ew] = std::from_chars(begin, begin + x, w);
    auto [ph, eh] = std::from_chars(begin + x + 1, end, h);
    // Each number must fill its side of the x, so "12ax34", "x34" and values beyond 32 bits are
    // skipped. The product of two 32-bit values fits in 64 bits.
    if (ew != std::errc() || eh != std::errc() || pw != begin + x || ph != end) continue;
    best = std::max(best, uint64_t(w) * h);
  }
  return best;
}

bool usable_artwork_url(std::string_view src) {
  return src.starts_with("https://") || src.starts_with("http://") || src.starts_with("data:image/");
}

std::string choose_artwork(const json& list) {
  if (!list.is_array()) return {};
  std::string best;
  uint64_t best_size = 0;
  size_t seen = 0;
  for (const auto& entry : list) {
    if (++seen > kMaxArtworkEntries) break;
    if (!entry.is_object()) continue;
    auto src = entry.find("src");
    if (src == entry.end() || !src->is_string()) continue;
    const auto& url = src->get_ref<const std::string&>();
    if (url.size() > kMaxArtworkUrl || !usable_artwork_url(url)) continue;
    auto sizes = entry.find("sizes");
    uint64_t size = sizes != entry.end() && sizes->is_string() ? largest_size(sizes->get<std::string>()) : 0;
    // The first usable entry is taken even without a size; later ones must be strictly larger, so
    // a tie keeps the earlier.
    if (best.empty() || size > best_size) best = url, best_size = size;
  }
  return best;
}

std::optional<MediaPositionRecord> position_member(const json& object) {
  auto it = object.find("position");
  if (it == object.end() || !it->is_object()) return std::nullopt;
  // A missing duration drops the whole position, while a missing position or playbackRate falls
  // back to 0 or 1. A member that is present but unreadable drops it too.
  auto duration = it->contains("duration") ? number((*it)["duration"]) : std::nullopt;
  auto position = it->contains("position") ? number((*it)["position"]) : std::optional(0.0);
  auto rate = it->contains("playbackRate") ? number((*it)["playbackRate"]) : std::optional(1.0);
  // The page's API refuses the same: a negative duration or position, a
  // position past the end, a rate of zero.
  if (!duration || !position || !rate) return std::nullopt;
  const double d = *duration, p = *position, r = *rate;
  // A negative rate is accepted and moves the position backwards. Only the duration may be
  // infinite. The clamp in mpris_position_us relies on the duration not being negative.
  if (d < 0 || p < 0 || p > d || r == 0 || !std::isfinite(p) || !std::isfinite(r)) return std::nullopt;
  return MediaPositionRecord{d, p, r};
}

Playback playback_member(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return Playback::None;
  const auto& s = it->get_ref<const std::string&>();
  return s == "playing" ? Playback::Playing : s == "paused" ? Playback::Paused : Playback::None;
}

}  // namespace

std::string_view media_action_name(MediaAction action) { return kActionNames[size_t(action)]; }

std::optional<MediaAction> media_action_from_name(std::string_view name) {
  for (size_t i = 0; i < kActionNames.size(); ++i)
    if (kActionNames[i] == name) return MediaAction(i);
  return std::nullopt;
}

std::optional<MediaSessionRecord> decode_media_report(std::string_view text) {
  // Only an oversized text, invalid JSON or a non-object rejects the report; a bad member further
  // down falls back to its default.
  if (text.size() > kMaxMediaReport) return std::nullopt;
  json message = json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return std::nullopt;

  MediaSessionRecord state;
  if (auto m = message.find("metadata"); m != message.end() && m->is_object()) {
    auto artwork = m->find("artwork");
    state.metadata = MediaMetadataRecord{text_member(*m, "title"), text_member(*m, "artist"), text_member(*m, "album"),
                                         artwork == m->end() ? std::string() : choose_artwork(*artwork)};
  }
  state.declared = playback_member(message, "playbackState");
  state.elements = playback_member(message, "elements");
  state.position = position_member(message);
  if (auto s = message.find("positionSerial"); s != message.end() && s->is_number_unsigned())
    state.position_serial = s->get<uint32_t>();
  if (auto a = message.find("actions"); a != message.end() && a->is_array()) {
    size_t seen = 0;
    for (const auto& name : *a) {
      if (++seen > 64) break;
      if (!name.is_string()) continue;
      if (auto action = media_action_from_name(name.get<std::string>())) state.actions |= 1u << unsigned(*action);
    }
  }
  return state;
}

std::string_view mpris_playback_status(const MediaSessionRecord& state) {
  const Playback playback = state.declared != Playback::None ? state.declared : state.elements;
  switch (playback) {
    case Playback::Playing: return "Playing";
    case Playback::Paused: return "Paused";
    case Playback::None: break;
  }
  return "Stopped";
}

std::string mpris_track_id(uint64_t serial) { return "/app/lumora/track/" + std::to_string(serial); }

std::optional<int64_t> mpris_length_us(const MediaSessionRecord& state) {
  if (!state.position || !std::isfinite(state.position->duration)) return std::nullopt;
  return int64_t(std::llround(state.position->duration * 1e6));
}

int64_t mpris_position_us(const MediaSessionRecord& state, double seconds_since_report) {
  if (!state.position) return 0;
  const auto& p = *state.position;
  // Position 10 at rate 1.5, playing, gives 16000000 after 4 seconds; paused, it stays at
  // 10000000. Negative elapsed time counts as zero.
  double at = p.position;
  if (mpris_playback_status(state) == "Playing") at += std::max(0.0, seconds_since_report) * p.rate;
  at = std::clamp(at, 0.0, p.duration);
  // A live stream's position grows without a length to clamp it to.
  if (!std::isfinite(at) || at > 9.2e12) return 0;
  // 9.2e12 seconds are 9.2e18 microseconds, just under the int64_t limit of about 9.22e18, so the
  // conversion cannot overflow.
  return int64_t(std::llround(at * 1e6));
}

MediaSessionRecord carry_position(const MediaSessionRecord& prev, double seconds_since_report,
                                  MediaSessionRecord next) {
  // The elapsed time is judged by prev's state, even if next says paused: prev at 10 s, playing at
  // rate 1 for 4 s, puts next at 14 s. That holds as of now, so later seconds must be counted from
  // next's arrival.
  if (prev.position && next.position && prev.position_serial == next.position_serial)
    next.position->position = double(mpris_position_us(prev, seconds_since_report)) / 1e6;
  return next;
}

bool position_jumped(const MediaSessionRecord& prev, double seconds_since_report, const MediaSessionRecord& next) {
  if (!next.position) return false;
  if (!prev.position) return next.position->position > 0;
  // Timers of a hidden page run late: only a second's difference is a jump.
  constexpr int64_t kTolerance = 1'000'000;
  // next is taken with no elapsed time, as it has just arrived. Where 14 s is expected, 14.6 s is
  // no jump and 30 s is; a difference of exactly one second is none.
  return std::llabs(mpris_position_us(prev, seconds_since_report) - mpris_position_us(next, 0)) > kTolerance;
}

double seek_target(const MediaSessionRecord& state, double seconds_since_report, int64_t offset_us) {
  double now = double(mpris_position_us(state, seconds_since_report)) / 1e6;
  double target = std::max(0.0, now + double(offset_us) / 1e6);
  // At 170 s of 180, an offset of +15 s gives 180; at 5 s, -10 s gives 0. Without a position, or
  // for a live stream, there is no upper bound.
  if (state.position && std::isfinite(state.position->duration)) target = std::min(target, state.position->duration);
  return target;
}

std::optional<double> set_position_target(const MediaSessionRecord& state, int64_t position_us) {
  double target = double(position_us) / 1e6;
  // Refuses where seek_target clamps. The exact end is accepted, and an infinite duration accepts
  // every position from 0 up.
  if (position_us < 0 || !state.position || target > state.position->duration) return std::nullopt;
  return target;
}

CoverSource cover_source(std::string_view url, const std::optional<Origin>& service) {
  if (url.starts_with("data:image/")) return CoverSource::Data;
  auto parsed = Url::parse(url);
  if (!service || !parsed || (parsed->scheme() != "https" && parsed->scheme() != "http")) return CoverSource::Refused;
  // The origin tuple: the service's host on another port, localhost, a
  // subdomain are other origins, whatever the window may show.
  return Origin::of(*parsed) == service ? CoverSource::Service : CoverSource::Refused;
}

std::optional<CoverImage> decode_data_cover(std::string_view url, size_t max_bytes) {
  if (!url.starts_with("data:")) return std::nullopt;
  size_t comma = url.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view head = url.substr(5, comma - 5);
  std::string_view body = url.substr(comma + 1);
  if (!head.ends_with(";base64")) return std::nullopt;
  // For "data:image/png;base64,..." head is "image/png;base64" and type becomes "image/png";
  // parameters between the two are dropped.
  std::string type(head.substr(0, head.find(';')));
  if (!is_image_type(type)) return std::nullopt;
  // Decoded base64 is three quarters of its text: refuse before decoding.
  if (body.size() / 4 * 3 > max_bytes + 2) return std::nullopt;
  // g_base64_decode silently skips characters outside its alphabet, so without this test text with
  // spaces or percent escapes would still be decoded.
  for (char c : body)
    if (!g_ascii_isalnum(c) && c != '+' && c != '/' && c != '=') return std::nullopt;
  std::string text(body);
  gsize length = 0;
  g_autofree guchar* bytes = g_base64_decode(text.c_str(), &length);
  // The early bound allows two bytes for padding, so the true length is tested again: 4194304
  // bytes encode to 5592408 characters, which that bound counts as 4194306.
  if (!bytes || length == 0 || length > max_bytes) return std::nullopt;
  return CoverImage{type, std::string(reinterpret_cast<const char*>(bytes), length)};
}

bool is_image_type(std::string_view content_type) {
  std::string type(content_type.substr(0, content_type.find(';')));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  for (char& c : type) c = g_ascii_tolower(c);
  // "Image/PNG; q=1" has become "image/png" by now, and "image/" alone is too short. image/svg+xml
  // passes here; cover_format turns it down by its bytes.
  return type.starts_with("image/") && type.size() > 6 &&
         type.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789+-./", 6) == std::string::npos;
}

std::optional<CoverFormat> cover_format(std::string_view bytes) {
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return CoverFormat::Png;
  if (bytes.starts_with("\xff\xd8\xff")) return CoverFormat::Jpeg;
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return CoverFormat::Gif;
  // Four other bytes lie between the two marks. The length is tested first because substr throws
  // when it starts past the end.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return CoverFormat::Webp;
  return std::nullopt;
}

std::vector<std::string> covers_to_remove(std::vector<CachedCover> files, size_t max_files, uint64_t max_bytes) {
  std::sort(files.begin(), files.end(), [](const CachedCover& a, const CachedCover& b) {
    return a.modified_ns != b.modified_ns ? a.modified_ns < b.modified_ns : a.name < b.name;
  });
  uint64_t total = 0;
  for (const auto& f : files) total += f.bytes;
  std::vector<std::string> removed;
  size_t left = files.size();
  for (auto& f : files) {
    // Stops once both bounds hold. With bounds of 2 files and 10 bytes, and files of 6, 5 and 4
    // bytes from oldest to newest, removing the first leaves 2 files of 9 bytes.
    if (left <= max_files && total <= max_bytes) break;
    total -= f.bytes;
    --left;
    removed.push_back(std::move(f.name));
  }
  return removed;
}

std::string cover_file_name(std::string_view url) {
  // A SHA-256 digest in hex is 64 characters without a slash, however long the data: URL.
  g_autofree char* digest =
      g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(url.data()), url.size());
  return digest;
}

std::string media_page_script(std::string_view script, std::string_view service_origin) {
  std::string filled =
      replace_all(std::string(script), "__LUMORA_SERVICE_ORIGIN__", json_text(std::string(service_origin)));
  return replace_all(std::move(filled), "__LUMORA_COVER_BYTES__", std::to_string(kMaxPageCoverBytes));
}

std::string media_action_script(MediaAction action, std::optional<double> seconds) {
  std::string details = "{}";
  // JSON has no infinity or NaN, so such a value is left out and the handler gets {}. SeekTo with
  // 42.5 passes seekTime 42.5; other actions given seconds pass seekOffset.
  if (seconds && std::isfinite(*seconds)) {
    const char* key = action == MediaAction::SeekTo ? "seekTime" : "seekOffset";
    details = json_text(json{{key, *seconds}});
  }
  return "window.__LUMORA_MEDIA__ && window.__LUMORA_MEDIA__.act(\"" + std::string(media_action_name(action)) + "\", " +
         details + ")";
}

}  // namespace lumora
