// Font banks in the glyph text format.
#include <gtest/gtest.h>

#include "authoring/text/glyph_text.h"
#include "authoring/text/text_formats.h"
#include "core/builtin_presentation.h"
#include "text_support.h"

namespace marquee::authoring {
namespace {

// Reads font banks from glyph text, writes them back, and feeds the reader malformed text. The
// built-in bank is tied to its source file, so editing one without the other fails here. The ROM
// fonts go through parse_glyph_text, which takes the glyph height as an argument, while
// read_glyph_bank fills a bank of 16-row glyphs.
TEST(GlyphBank, TheBuiltInBankReadsFromItsSourceAndWritesBack) {
  const auto builtin = testing::decode(builtin_presentation_file());
  FontBank bank{};
  Diagnostics diag;
  ASSERT_TRUE(read_glyph_bank("bank0.txt", testing::repo_file("assets/font/bank0.txt"), bank, diag))
      << format_diagnostics(diag);
  EXPECT_EQ(bank, builtin->font_banks[0]);
  FontBank drawn{};
  // The i / 16 term keeps the glyphs apart. With i * 77 alone, a glyph's first byte moves by 16 *
  // 77 = 1232, or 208 modulo 256, and the pattern repeats after 16 glyphs. With the term the step
  // is 209, which is odd, so all 256 glyphs differ and a swapped pair would show.
  for (std::size_t i = 0; i < drawn.size(); ++i) drawn[i] = static_cast<uint8_t>(i * 77 + i / 16);
  for (const FontBank& b : {builtin->font_banks[0], drawn, FontBank{}}) {
    FontBank back{};
    Diagnostics d;
    ASSERT_TRUE(read_glyph_bank("bank0.txt", write_glyph_bank(b), back, d))
        << format_diagnostics(d);
    EXPECT_EQ(back, b);
  }
  const std::string text = write_glyph_bank(drawn);
  EXPECT_NE(text.find("\nglyph 0x82  ; \xC3\xA9\n"), std::string::npos);
}

TEST(GlyphText, TheRomFontSourcesParseAtTheirHeights) {
  const struct {
    const char* file;
    int rows;
  } fonts[] = {
      {"assets/rom/rom8x8.txt", 8}, {"assets/rom/rom8x14.txt", 14}, {"assets/rom/rom8x16.txt", 16}};
  for (const auto& f : fonts) {
    std::vector<uint8_t> bytes;
    Diagnostics diag;
    EXPECT_TRUE(parse_glyph_text(f.file, testing::repo_file(f.file), f.rows, bytes, diag))
        << format_diagnostics(diag);
    // A row of 8 pixels packs into one byte, so 256 glyphs of 14 rows give 3584 bytes.
    EXPECT_EQ(bytes.size(), 256u * f.rows);
  }
}

// Builds a font of the given number of glyphs, numbered from 0, where just the final row of the
// final glyph can be replaced. A fault put there is reached after everything before it has parsed.
std::string font(int glyphs, const std::string& last_row = "........") {
  std::string s = "; a font\n";
  for (int g = 0; g < glyphs; ++g) {
    char label[32];
    std::snprintf(label, sizeof label, "glyph 0x%02x\n", g);
    s += label;
    for (int r = 0; r < 16; ++r) s += (g == glyphs - 1 && r == 15 ? last_row : "#......#") + "\n";
  }
  return s;
}

TEST(GlyphBank, ErrorsNameLineAndColumn) {
  // The font's lines: 1 the comment, then 17 a glyph; glyph g's row r is on
  // line 3 + 17g + r.
  const int last_row_line = 3 + 17 * 255 + 15;
  const struct {
    std::string text;
    int line, column;
    const char* says;
  } cases[] = {
      {font(256, "...x...."), last_row_line, 4, "'#' for ink and '.' for blank"},
      {font(256, "......."), last_row_line, 8, "exactly 8 characters"},
      {font(256, "........#"), last_row_line, 9, "exactly 8 characters"},
      {font(255), last_row_line - 17 + 1, 1, "the font has 255 glyphs"},
      {font(256) + "........\n", last_row_line + 1, 1, "more than 16 rows"},
      {"........\n", 1, 1, "before the first 'glyph 0xNN'"},
      {"glyph 0x01\n", 1, 7, "expected glyph 0"},
      {"glyph zz\n", 1, 1, "'glyph 0xNN'"},
      {"glyph 0x00\n........\nglyph 0x01\n", 3, 1, "glyph 0 has 1 rows"},
  };
  for (const auto& c : cases) {
    // The fill value is neither blank nor taken from the text, so a partly stored font would be
    // visible in the final comparison.
    FontBank bank = filled<uint8_t, k_font_bank_bytes>(0x5A);
    Diagnostics diag;
    EXPECT_FALSE(read_glyph_bank("bank1.txt", c.text, bank, diag)) << c.says;
    ASSERT_GE(diag.error_count(), 1) << c.says;
    // Further errors may follow from the first, so the first one is compared and the count has
    // just a lower bound.
    const Diagnostic& d = diag.all().front();
    EXPECT_EQ(d.where.line, c.line) << c.says << "\n" << format_diagnostics(diag);
    EXPECT_EQ(d.where.column, c.column) << c.says << "\n" << format_diagnostics(diag);
    EXPECT_NE(d.message.find(c.says), std::string::npos) << format_diagnostics(diag);
    EXPECT_EQ(bank, (filled<uint8_t, k_font_bank_bytes>(0x5A)))
        << "a failed read leaves the bank alone";
  }
}

}  // namespace
}  // namespace marquee::authoring
