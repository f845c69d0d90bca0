/*
 * Builds the JSON activity for a track from a Playing record. build_activity assembles it: title
 * and artist go through the text clipper, the cover is added only if it passes the URL check, and
 * timestamps are left out when track_timestamps yields none. The helpers share no state, and the
 * current time is passed in.
 */
#include "presence/activity.h"

#include <cmath>
#include <limits>

namespace lumora {

std::string clip_activity_text(std::string_view text) {
  constexpr size_t kMaxChars = 128;
  size_t chars = 0, end = 0;
  for (; end < text.size(); ++end) {
    // Count only the first byte of each character, not continuation bytes.
    bool starts_char = (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80;
    // The 129th character start stops the loop with end on its first byte, so valid UTF-8 is never
    // cut inside a character. chars is then 129, hence the min below.
    if (starts_char && chars++ == kMaxChars) break;
  }
  std::string out(text.substr(0, end));
  for (size_t n = std::min(chars, kMaxChars); n < 2; ++n) out += ' ';
  return out;
}

int64_t saturating_seconds(double seconds) {
  if (std::isnan(seconds)) return 0;
  // 2^63 is exactly representable; anything at or above it does not fit.
  constexpr double kLimit = 9223372036854775808.0;
  if (seconds >= kLimit) return std::numeric_limits<int64_t>::max();
  // Strict, because -2^63 itself fits in int64_t. Casting a double outside the range would be
  // undefined behaviour.
  if (seconds < -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(seconds);
}

int64_t unix_seconds(std::chrono::system_clock::time_point now) {
  auto since = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return since < 0 ? 0 : since;
}

std::optional<Timestamps> track_timestamps(const Playing& p, int64_t now) {
  // The negated comparison also turns away a NaN duration, which p.duration <= 0.0 would let
  // through.
  if (!p.playing || !(p.duration > 0.0)) return std::nullopt;
  int64_t position = saturating_seconds(p.position < 0 ? 0.0 : p.position);
  int64_t duration = saturating_seconds(p.duration);
  auto wrap = [](uint64_t v) { return static_cast<int64_t>(v); };
  // Unsigned arithmetic, since signed overflow is undefined and the saturated values can be huge.
  // With now 1000, position 30 and duration 200, start is 970 and end is 1170.
  int64_t start = wrap(static_cast<uint64_t>(now) - static_cast<uint64_t>(position));
  int64_t end = wrap(static_cast<uint64_t>(start) + static_cast<uint64_t>(duration));
  return Timestamps{start, end};
}

bool usable_cover(std::string_view cover) { return cover.starts_with("https://") && cover.size() <= 255; }

nlohmann::json build_activity(const Playing& p, int64_t now, std::string_view service_origin) {
  nlohmann::json assets = {{"large_text", "Lumora"}};
  if (p.cover && usable_cover(*p.cover)) assets["large_image"] = *p.cover;
  nlohmann::json button = nlohmann::json::object();
  button["label"] = "Ouvir no Lumora";
  button["url"] = std::string(service_origin);
  nlohmann::json activity = nlohmann::json::object();
  activity["assets"] = std::move(assets);
  activity["buttons"] = nlohmann::json::array({std::move(button)});
  activity["details"] = clip_activity_text(p.title);
  activity["state"] = clip_activity_text(p.artist);
  if (auto t = track_timestamps(p, now)) activity["timestamps"] = {{"end", t->end}, {"start", t->start}};
  activity["type"] = 2;
  return activity;
}

}  // namespace lumora
