#include "platform/z85.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace lumora {
namespace {

TEST(Z85, EncodesTheReferenceVector) {
  const std::array<uint8_t, 8> hello{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(hello), "HelloWorld");
}

TEST(Z85, EdgeWords) {
  struct Case {
    std::vector<uint8_t> in;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {{}, ""},
      {{0, 0, 0, 0}, "00000"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"},
      {{0, 0, 0, 1}, "00001"},
      {{0, 0, 0, 85}, "00010"},
      {{1, 2, 3}, std::nullopt},
      {{1, 2, 3, 4, 5}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(z85_encode(c.in), c.out) << c.in.size() << " bytes";
}

}  // namespace
}  // namespace lumora
