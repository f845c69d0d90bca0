// Percent-decoding, in the URL Standard's lenient form and a strict one.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// https://url.spec.whatwg.org/#percent-decode: a "%" not followed by two
// hex digits stays as it is.
std::string percent_decode(std::string_view input);

// Nothing when a "%" is not followed by two hex digits or the result holds
// a NUL byte: for names looked up by the program, where a bad escape must
// not match anything.
std::optional<std::string> percent_decode_strict(std::string_view input);

}  // namespace lumora
