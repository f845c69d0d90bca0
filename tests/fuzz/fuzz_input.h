// Splitting one fuzz input into the several strings a reader takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::fuzz {

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The parts of text between NUL bytes: seeds stay readable, and any byte
// but NUL can still reach every part.
inline std::vector<std::string> parts(std::string_view text) {
  std::vector<std::string> out(1);
  for (char c : text) {
    if (c == '\0')
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

}  // namespace lumora::fuzz
