// Text on its way to a terminal: every control character written out, all
// other text kept byte for byte.
#include "files/printable.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cwchar>
#include <string>

namespace marquee {
namespace {

TEST(Printable, WritesOutEveryControlAndKeepsTheRest) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
    std::string lines;  // printable_lines, where it differs
  } cases[] = {
      {"plain text", "show.toml:3:1: key 'x'", "show.toml:3:1: key 'x'", ""},
      {"ESC of a CSI sequence", "a\x1b[2Jb", "a\\x1b[2Jb", ""},
      {"OSC 52, which sets the clipboard", "\x1b]52;c;SGk=\x07", "\\x1b]52;c;SGk=\\x07", ""},
      {"NUL, tab, CR, DEL", std::string("n\0t\tr\rd\x7F", 8), "n\\x00t\\x09r\\x0dd\\x7f", ""},
      {"a line feed", "one\ntwo\n", "one\\x0atwo\\x0a", "one\ntwo\n"},
      {"C1 controls in UTF-8",
       "\xC2\x9B"
       "2J \xC2\x9D"
       "0;t \xC2\x80",
       "U+009B2J U+009D0;t U+0080", ""},
      {"a raw 8-bit CSI",
       "a\x9B"
       "2J",
       "a\\x9b2J", ""},
      {"characters kept", "\xC2\xA0\xC3\xA9\xE2\x96\x91\xF0\x9F\x8E\xB5",
       "\xC2\xA0\xC3\xA9\xE2\x96\x91\xF0\x9F\x8E\xB5", ""},
      {"an overlong NUL and ESC", "\xC0\x80\xC1\x9B", "\\xc0\\x80\\xc1\\x9b", ""},
      {"a surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80", ""},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", ""},
      {"cut short at the end", "ok\xE2\x96", "ok\\xe2\\x96", ""},
      {"cut short before ESC", "\xE2\x1b[m", "\\xe2\\x1b[m", ""},
      {"written out already", "a\\x1b[2J U+009B", "a\\x1b[2J U+009B", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(files::printable(c.in), c.out);
    EXPECT_EQ(files::printable_lines(c.in), c.lines.empty() ? c.out : c.lines);
    EXPECT_EQ(files::printable(files::printable(c.in)), c.out) << "a second pass changes nothing";
  }
}

// Whatever the bytes, what comes out holds no byte below 20h but the line
// feeds printable_lines keeps, no DEL, no C1 control and no byte that is
// not UTF-8.
TEST(Printable, NoByteOfAnyInputReachesTheTerminalAsAControl) {
  std::string every;
  for (int a = 0; a < 256; ++a)
    for (int b : {0x00, 0x1B, 0x41, 0x80, 0x9B, 0xA0, 0xBF, 0xC2, 0xE2}) {
      every += static_cast<char>(a);
      every += static_cast<char>(b);
    }
  // The C library's own UTF-8 decoder says what is UTF-8.
  const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  ASSERT_NE(utf8, nullptr);
  const locale_t before = ::uselocale(utf8);
  for (const std::string& out : {files::printable(every), files::printable_lines(every)}) {
    std::mbstate_t state{};
    for (std::size_t i = 0; i < out.size();) {
      const auto b = static_cast<unsigned char>(out[i]);
      ASSERT_FALSE((b < 0x20 && b != '\n') || b == 0x7F) << "byte " << i;
      wchar_t c = 0;
      const std::size_t n = std::mbrtowc(&c, out.data() + i, out.size() - i, &state);
      ASSERT_TRUE(n != static_cast<std::size_t>(-1) && n != static_cast<std::size_t>(-2))
          << "no UTF-8 at byte " << i;
      ASSERT_FALSE(c >= 0x80 && c < 0xA0) << "C1 control at byte " << i;
      i += n == 0 ? 1 : n;
    }
  }
  ::uselocale(before);
  ::freelocale(utf8);
  EXPECT_EQ(files::printable(every).find('\n'), std::string::npos);
}

}  // namespace
}  // namespace marquee
