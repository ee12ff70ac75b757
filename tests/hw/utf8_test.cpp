// UTF-8 in both directions: every reader of text takes only the shortest,
// well-formed form of a character, and a malformed sequence costs one byte
// so that reading goes on at the next.
#include <gtest/gtest.h>

#include <string>

#include "hw/code_page_437.h"

namespace marquee::hw {
namespace {

TEST(Utf8, DecodesTheWellFormedAndRefusesTheRest) {
  const struct {
    std::string text;
    bool ok;
    char32_t code;
    std::size_t bytes;
  } cases[] = {
      {"A", true, 0x41, 1},
      {std::string(1, '\0'), true, 0, 1},
      {"\x7F", true, 0x7F, 1},
      {"\xC2\x80", true, 0x80, 2},
      {"\xDF\xBF", true, 0x7FF, 2},
      {"\xE0\xA0\x80", true, 0x800, 3},
      {"\xED\x9F\xBF", true, 0xD7FF, 3},
      {"\xEE\x80\x80", true, 0xE000, 3},
      {"\xEF\xBF\xBF", true, 0xFFFF, 3},
      {"\xF0\x90\x80\x80", true, 0x10000, 4},
      {"\xF4\x8F\xBF\xBF", true, 0x10FFFF, 4},
      {"\xE2\x98\x83!", true, 0x2603, 3},
      // Overlong forms: '/' in two, three and four bytes, NUL in two.
      {"\xC0\xAF", false, 0, 1},
      {"\xC1\xBF", false, 0, 1},
      {"\xC0\x80", false, 0, 1},
      {"\xE0\x80\xAF", false, 0, 1},
      {"\xE0\x9F\xBF", false, 0, 1},
      {"\xF0\x80\x80\xAF", false, 0, 1},
      {"\xF0\x8F\xBF\xBF", false, 0, 1},
      // Surrogates, and values past U+10FFFF.
      {"\xED\xA0\x80", false, 0, 1},
      {"\xED\xBF\xBF", false, 0, 1},
      {"\xF4\x90\x80\x80", false, 0, 1},
      {"\xF5\x80\x80\x80", false, 0, 1},
      {"\xFF", false, 0, 1},
      // A stray continuation byte, a lead without enough after it, a lead
      // followed by something else.
      {"\x80", false, 0, 1},
      {"\xBF", false, 0, 1},
      {"\xC3", false, 0, 1},
      {"\xE2\x98", false, 0, 1},
      {"\xF0\x9F\x98", false, 0, 1},
      {"\xC3(", false, 0, 1},
      {"\xE2\x98(", false, 0, 1},
  };
  for (const auto& c : cases) {
    std::string hex;
    for (const char ch : c.text) hex += std::to_string(static_cast<uint8_t>(ch)) + " ";
    const Utf8Char u = decode_utf8(c.text, 0);
    EXPECT_EQ(u.ok, c.ok) << hex;
    EXPECT_EQ(u.bytes, c.bytes) << hex;
    if (c.ok) {
      EXPECT_EQ(u.code, c.code) << hex;
    }
  }
}

TEST(Utf8, EveryCodePointGoesThereAndBack) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string s;
    append_utf8(s, c);
    const Utf8Char u = decode_utf8(s, 0);
    ASSERT_TRUE(u.ok) << std::hex << static_cast<uint32_t>(c);
    ASSERT_EQ(u.code, c);
    ASSERT_EQ(u.bytes, s.size());
  }
}

TEST(Utf8, DecodesAtAnOffsetWithoutReadingPastTheEnd) {
  // The view ends inside the character: the bytes beyond it are not read.
  const std::string text = "ab\xE2\x98\x83";
  EXPECT_FALSE(decode_utf8(std::string_view(text).substr(0, 4), 2).ok);
  const Utf8Char u = decode_utf8(text, 2);
  EXPECT_TRUE(u.ok);
  EXPECT_EQ(u.code, 0x2603u);
}

}  // namespace
}  // namespace marquee::hw
