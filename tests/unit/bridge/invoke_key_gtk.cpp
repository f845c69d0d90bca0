/*
 * Checks the invoke key from its bytes to its use: sixteen bytes become twenty characters of text,
 * and a received text counts as the key only when the whole of it matches.
 */
#include "bridge/invoke_key.h"

#include <gtest/gtest.h>

#include <array>

#include "bridge/bridge_state_gtk.h"

namespace lumora::bridge {
namespace {

TEST(InvokeKey, IsTwentyZ85CharactersMadeOncePerProcess) {
  const std::string& key = invoke_key();
  EXPECT_EQ(key.size(), 20u);
  const std::string_view alphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  for (char c : key) EXPECT_NE(alphabet.find(c), std::string_view::npos) << c;
  // Equal addresses prove that later calls return the one stored string and not a fresh copy.
  EXPECT_EQ(&invoke_key(), &key);
  EXPECT_EQ(invoke_key(), key);
}

TEST(InvokeKey, ReadsTheBytesAsFourBigEndianWords) {
  // Each four-byte word gives five base-85 digits, highest first. The zero word gives 00000;
  // 0xFFFFFFFF has the digits 82, 23, 54, 12 and 0, which the alphabet above writes as %nSc0.
  std::array<uint8_t, 16> bytes{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B,
                                0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(invoke_key_text(bytes), "HelloWorld00000%nSc0");
}

TEST(InvokeKey, SameKeyComparesWholeStrings) {
  struct Case {
    std::string_view expected, received;
    bool same;
  };
  const Case cases[] = {
      {"abcdefghij0123456789", "abcdefghij0123456789", true},
      {"abcdefghij0123456789", "abcdefghij012345678", false},    // prefix
      {"abcdefghij0123456789", "abcdefghij01234567890", false},  // longer
      {"abcdefghij0123456789", "bbcdefghij0123456789", false},   // first byte
      {"abcdefghij0123456789", "abcdefghij0123456780", false},   // last byte
      {"abcdefghij0123456789", "", false},
      {"abcdefghij0123456789", std::string_view("abcdefghij0123456789\0", 21), false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_key(c.expected, c.received), c.same) << c.received;
}

}  // namespace
}  // namespace lumora::bridge
