/*
 * Turns binary data into Z85 text, writing each 4-byte group as five base-85 digits.
 */
#include "platform/z85.h"

namespace lumora {

namespace {
constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
// 85 symbols plus the terminating NUL, so every remainder of 85 indexes a symbol.
static_assert(sizeof kAlphabet == 86);
}  // namespace

std::optional<std::string> z85_encode(std::span<const uint8_t> bytes) {
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (size_t i = 0; i < bytes.size(); i += 4) {
    uint32_t word =
        uint32_t(bytes[i]) << 24 | uint32_t(bytes[i + 1]) << 16 | uint32_t(bytes[i + 2]) << 8 | uint32_t(bytes[i + 3]);
    char digits[5];
    // Remainders come out lowest digit first, so the buffer fills from the back.
    for (int d = 4; d >= 0; --d) {
      digits[d] = kAlphabet[word % 85];
      word /= 85;
    }
    out.append(digits, 5);
  }
  return out;
}

}  // namespace lumora
