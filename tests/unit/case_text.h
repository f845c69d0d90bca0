// Text for the cases of parameterised suites. ctest names each case by what
// GoogleTest prints for it, so a case type gets a PrintTo that is readable and
// the same on every run (the default prints the struct's bytes, pointers too).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace lumora::test {

// s in double quotes, with quotes, backslashes and bytes outside printable
// ASCII escaped, so that every case name is plain ASCII on one line.
inline std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

}  // namespace lumora::test
