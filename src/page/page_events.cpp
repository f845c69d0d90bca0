#include "page/page_events.h"

#include "platform/text.h"

namespace lumora {

namespace {

// A JSON string is a valid JavaScript string literal once the two line
// separators JSON leaves raw are escaped too (older engines reject them).
std::string js_string_literal(std::string_view text) {
  return replace_all(replace_all(json_text(std::string(text)), "\u2028", "\\u2028"), "\u2029", "\\u2029");
}

}  // namespace

std::string page_event_script(std::string_view id) {
  return "window.dispatchEvent(new CustomEvent('lumora-desktop', { detail: " + js_string_literal(id) + " }))";
}

}  // namespace lumora
