#include "bridge/invoke_key.h"

#include "platform/z85.h"

namespace lumora::bridge {

std::string invoke_key_text(std::span<const uint8_t, 16> bytes) { return *z85_encode(bytes); }

bool same_key(std::string_view expected, std::string_view received) {
  unsigned diff = expected.size() != received.size();
  for (size_t i = 0; i < expected.size(); ++i) {
    unsigned char theirs = i < received.size() ? received[i] : 0;
    diff |= static_cast<unsigned char>(expected[i]) ^ theirs;
  }
  // Keep the compiler from turning the loop into an early exit.
  volatile unsigned sink = diff;
  return sink == 0;
}

}  // namespace lumora::bridge
