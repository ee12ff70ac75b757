// Font banks from PNG sheets: 16x16 cells of 8x16 pixels, ink wherever a
// pixel differs from the top-left one.
#include "authoring/pictures/font_sheet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/picture_writers.h"

namespace marquee::authoring {
namespace {

using fixtures::Bytes;

FontBank sample_bank() {
  FontBank bank{};
  for (size_t i = 0; i < bank.size(); ++i) bank[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  bank[0] &= 0x7F;  // the sheet's top-left pixel is its paper
  return bank;
}

TEST(FontSheet, EncodedSheetReadsBackAsTheBank) {
  const FontBank bank = sample_bank();
  std::vector<uint8_t> png;
  std::string error;
  ASSERT_TRUE(encode_font_sheet(bank, png, error)) << error;
  FontBank got{};
  Diagnostics diag;
  ASSERT_TRUE(import_font_sheet("bank0.png", png, got, diag));
  EXPECT_EQ(diag.all().size(), 0u);
  for (size_t i = 0; i < bank.size(); ++i)
    ASSERT_EQ(got[i], bank[i]) << "glyph " << i / 16 << " row " << i % 16;

  FontBank inked{};
  inked[0] = 0x80;
  EXPECT_FALSE(encode_font_sheet(inked, png, error));
  EXPECT_NE(error.find("glyph 0"), std::string::npos) << error;
}

// A sheet drawn in any colours: paper is what the top-left pixel is, and
// glyph g sits in cell row g/16, column g%16.
TEST(FontSheet, InkIsWhateverDiffersFromTheTopLeftPixel) {
  fixtures::PngSpec s;
  s.width = 128;
  s.height = 256;
  s.colour_type = 2;
  s.interlaced = true;
  // Glyph 41h (cell row 4, column 1) has ink in row 3 at bits 7 and 0; one
  // pixel that differs from the paper only in its blue is ink too.
  s.sample = [](uint32_t x, uint32_t y, int c) -> uint32_t {
    if (y == 4 * 16 + 3 && (x == 8 || x == 15)) return c == 0 ? 200 : 10;
    if (y == 255 && x == 127) return c == 2 ? 31 : 30;  // glyph FFh row 15, bit 0
    return 30;
  };
  FontBank got{};
  got.fill(0xAA);
  Diagnostics diag;
  ASSERT_TRUE(import_font_sheet("sheet.png", fixtures::write_png(s), got, diag));
  for (size_t i = 0; i < got.size(); ++i) {
    const uint8_t want = i == 0x41 * 16 + 3 ? 0x81 : i == 0xFF * 16 + 15 ? 0x01 : 0;
    ASSERT_EQ(got[i], want) << "glyph " << i / 16 << " row " << i % 16;
  }
}

TEST(FontSheet, SheetsOfAnotherSizeOrBrokenAreRefused) {
  fixtures::PngSpec wrong;
  wrong.width = 128;
  wrong.height = 128;
  wrong.sample = [](uint32_t, uint32_t, int) { return 0u; };
  wrong.plte = {0, 0, 0};
  std::vector<uint8_t> good;
  std::string error;
  ASSERT_TRUE(encode_font_sheet(sample_bank(), good, error));
  const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  const struct {
    Bytes file;
    const char* message;
  } cases[] = {{fixtures::write_png(wrong), "the font sheet is 128x128 pixels; a sheet is 128x256"},
               {cut, "it is truncated"}};
  for (const auto& c : cases) {
    FontBank bank = sample_bank();
    Diagnostics diag;
    EXPECT_FALSE(import_font_sheet("f.png", c.file, bank, diag));
    ASSERT_EQ(diag.error_count(), 1);
    EXPECT_NE(diag.all()[0].message.find(c.message), std::string::npos) << diag.all()[0].message;
    EXPECT_TRUE(bank == sample_bank()) << "a refused sheet leaves the bank as it was";
  }
}

}  // namespace
}  // namespace marquee::authoring
