// The track the page reports with `presence`, and its JSON decoder.
#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace lumora {

struct Playing {
  std::string title;
  std::string artist;
  std::optional<std::string> cover;
  double duration = 0;  // seconds
  double position = 0;  // seconds
  bool playing = false;

  bool operator==(const Playing&) const = default;
};

// Accepts an object with the six keys (others ignored, cover optional) or an
// array of exactly six values in field order. The error text is the reason
// the page sees after "invalid args `playing` ...".
Result<Playing> decode_playing(const nlohmann::json& value);

// Decoders for plain argument values, with the same wording.
Result<std::string> decode_string(const nlohmann::json& value);
// null means absent.
Result<std::optional<std::string>> decode_optional_string(const nlohmann::json& value);

// How a value is named in "invalid type: <found>, expected ..." reasons.
std::string describe_found(const nlohmann::json& value);

}  // namespace lumora
