#include "bridge/invoke_key.h"

#include <array>

#include "app.h"
#include "platform/random.h"
#include "platform/z85.h"

namespace lumora::bridge {

std::string invoke_key_text(std::span<const uint8_t, 16> bytes) { return *z85_encode(bytes); }

const std::string& invoke_key() {
  static const std::string key = [] {
    std::array<uint8_t, 16> bytes{};
    if (auto r = os_random(bytes); !r) fatal("Failed to setup app: ", r.error());
    return invoke_key_text(bytes);
  }();
  return key;
}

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
