/*
 * Replaces substrings, escapes markup and prints JSON, each helper returning an owned std::string.
 */
#include "platform/text.h"

#include <glib.h>

namespace lumora {

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string markup_escaped(std::string_view text) {
  // GLib allocates the escaped text; g_autofree releases it after the returned std::string has
  // copied it.
  g_autofree char* escaped = g_markup_escape_text(text.data(), gssize(text.size()));
  return escaped;
}

std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace lumora
