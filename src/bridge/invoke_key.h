// The invoke key: a per-process secret that every page call must carry
// back, so only pages given our injected scripts can call. The process's
// own key is invoke_key() (bridge/bridge_state_gtk.h).
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lumora::bridge {

// The 20-character Z85 text of 16 key bytes.
std::string invoke_key_text(std::span<const uint8_t, 16> bytes);

// Whether received equals expected, in time that depends only on the
// length of expected (a timing difference must not reveal a prefix).
bool same_key(std::string_view expected, std::string_view received);

}  // namespace lumora::bridge
