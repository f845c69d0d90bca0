// Small text helpers shared by the encoders.
#pragma once
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumora {

// text with every occurrence of from replaced by to, left to right; a
// replacement is never searched again.
std::string replace_all(std::string text, std::string_view from, std::string_view to);

// text as markup that shows it as written (GLib's escaping: & < > " '), for
// what a notification service reads as markup.
std::string markup_escaped(std::string_view text);

// Compact JSON text of value; bytes that are not UTF-8 become U+FFFD
// instead of throwing.
std::string json_text(const nlohmann::json& value);

}  // namespace lumora
