#include "page/page_notifications.h"

#include <string>

#include "platform/text.h"

namespace lumora {

namespace {

constexpr std::string_view kEllipsis = "…";

// Where character n of text starts, npos when text has no more than n. A
// character is a lead byte and its continuation bytes, at most four bytes in
// all, so that text that is not UTF-8 is cut as surely.
std::size_t start_of_character(std::string_view text, std::size_t n) {
  std::size_t seen = 0;
  std::size_t length = 0;  // of the character being read
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool continues = (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    if (continues && length > 0 && length < 4) {
      ++length;
      continue;
    }
    if (seen++ == n) return i;
    length = 1;
  }
  return std::string_view::npos;
}

}  // namespace

std::string cut_to_characters(std::string_view text, std::size_t max) {
  if (max == 0) return {};
  if (start_of_character(text, max) == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, start_of_character(text, max - 1))) + std::string(kEllipsis);
}

DesktopNotice page_notice(std::string_view title, std::string_view body) {
  // Cut before escaping: an entity is never cut in half, and the bounds are
  // what the user reads.
  return {markup_escaped(cut_to_characters(title, kMaxTitleChars)),
          markup_escaped(cut_to_characters(body, kMaxBodyChars))};
}

}  // namespace lumora
