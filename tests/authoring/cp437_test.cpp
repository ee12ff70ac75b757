// Code page 437 in both directions.
#include <gtest/gtest.h>

#include "authoring/text/text_formats.h"

namespace marquee::authoring {
namespace {

// Checks the two code page 437 conversions against each other over all 256 bytes, then against
// fixed pairs, then with characters that must have no byte. The round trip alone would accept a
// wrong but consistent table, which is why the fixed pairs are there.
TEST(Cp437, EveryByteHasItsOwnCharacterAndComesBack) {
  std::vector<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    const char32_t c = cp437_to_unicode(static_cast<uint8_t>(b));
    const std::optional<uint8_t> back = unicode_to_cp437(c);
    ASSERT_TRUE(back.has_value()) << "byte " << b;
    EXPECT_EQ(*back, b) << "byte " << b << " is U+" << std::hex << static_cast<uint32_t>(c);
    seen.push_back(c);
  }
  // adjacent_find compares neighbours, so equal characters must first be sorted next to each
  // other.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end())
      << "two bytes share a character";
}

TEST(Cp437, KnownPairs) {
  const struct {
    uint8_t byte;
    char32_t c;
  } pairs[] = {
      {0x00, 0x0000}, {0x01, 0x263A}, {0x0A, 0x25D9}, {0x1F, 0x25BC}, {0x20, 0x0020},
      {0x41, 0x0041}, {0x7E, 0x007E}, {0x7F, 0x2302}, {0x82, 0x00E9}, {0x9E, 0x20A7},
      {0xB0, 0x2591}, {0xCD, 0x2550}, {0xE1, 0x00DF}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
  };
  for (const auto& p : pairs) {
    EXPECT_EQ(cp437_to_unicode(p.byte), p.c) << "byte " << int{p.byte};
    EXPECT_EQ(unicode_to_cp437(p.c), p.byte) << "U+" << std::hex << static_cast<uint32_t>(p.c);
  }
}

// Control characters are refused because their byte values stand for pictures: byte 0x0A is
// U+25D9, so U+000A has no byte. U+0000 is the exception, paired with byte 0x00 above.
TEST(Cp437, CharactersOutsideThePageHaveNoByte) {
  for (char32_t c : {char32_t{0x01}, char32_t{0x09}, char32_t{0x0A}, char32_t{0x7F},
                     char32_t{0x20AC}, char32_t{0x03B2}, char32_t{0xFEFF}, char32_t{0x1F600}})
    EXPECT_FALSE(unicode_to_cp437(c).has_value()) << "U+" << std::hex << static_cast<uint32_t>(c);
}

}  // namespace
}  // namespace marquee::authoring
