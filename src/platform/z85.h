// Z85 (ZeroMQ RFC 32): binary to printable text, 4 bytes to 5 characters.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace lumora {

// Each big-endian 32-bit word becomes 5 characters, most significant digit
// first. nullopt when the size is not a multiple of 4.
std::optional<std::string> z85_encode(std::span<const uint8_t> bytes);

}  // namespace lumora
