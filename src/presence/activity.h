// The Discord activity built from a Playing record.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "presence/playing.h"

namespace lumora {

// At most 128 characters (Unicode scalar values), padded with spaces to at
// least 2: Discord refuses shorter texts.
std::string clip_activity_text(std::string_view text);

// Rounds toward zero; NaN is 0 and out-of-range values stick to the limits.
int64_t saturating_seconds(double seconds);

// Whole seconds since the epoch; 0 for a clock set before it.
int64_t unix_seconds(std::chrono::system_clock::time_point now);

struct Timestamps {
  int64_t start;
  int64_t end;
  bool operator==(const Timestamps&) const = default;
};

// Only for a playing track of positive duration; the arithmetic wraps.
std::optional<Timestamps> track_timestamps(const Playing& playing, int64_t now);

// An https URL of at most 255 bytes.
bool usable_cover(std::string_view cover);

// The activity object for SET_ACTIVITY; the button leads to service_origin.
nlohmann::json build_activity(const Playing& playing, int64_t now, std::string_view service_origin);

}  // namespace lumora
