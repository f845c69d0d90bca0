/*
 * Decodes bytes in one left-to-right pass; the strict form checks the escapes first, then reuses
 * the lenient one.
 */
#include "platform/percent_decode.h"

#include "platform/url_internal.h"

namespace lumora {

namespace {

using url_detail::hex_value;
using url_detail::is_ascii_hex_digit;

// The size test precedes the digit reads, so a trailing "%4" reads nothing past the end.
bool escape_at(std::string_view input, size_t i) {
  return input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
         is_ascii_hex_digit(input[i + 2]);
}

}  // namespace

// https://url.spec.whatwg.org/#percent-decode
std::string percent_decode(std::string_view input) {
  std::string output;
  output.reserve(input.size());
  for (size_t i = 0; i < input.size(); ++i) {
    if (escape_at(input, i)) {
      output += char(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
      // Decoded output is not scanned again: "%2541" becomes "%41", not "A".
      i += 2;
    } else {
      output += input[i];
    }
  }
  return output;
}

std::optional<std::string> percent_decode_strict(std::string_view input) {
  for (size_t i = 0; i < input.size(); ++i)
    if (input[i] == '%' && !escape_at(input, i)) return std::nullopt;
  std::string output = percent_decode(input);
  // Checked after decoding, to catch both a raw NUL and "%00".
  if (output.find('\0') != std::string::npos) return std::nullopt;
  return output;
}

}  // namespace lumora
