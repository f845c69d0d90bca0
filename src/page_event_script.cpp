#include "page_event_script.h"

#include <nlohmann/json.hpp>

namespace lumora {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// A JSON string is a valid JavaScript string literal once the two line
// separators JSON leaves raw are escaped too (older engines reject them).
std::string js_string_literal(std::string_view text) {
  std::string literal = nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  replace_all(literal, "\u2028", "\\u2028");
  replace_all(literal, "\u2029", "\\u2029");
  return literal;
}

}  // namespace

std::string page_event_script(std::string_view id) {
  return "window.dispatchEvent(new CustomEvent('lumora-desktop', { detail: " + js_string_literal(id) + " }))";
}

}  // namespace lumora
