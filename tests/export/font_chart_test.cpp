// The font sheet: each glyph of bank 0 in a cell of its own.
#include "export/font_chart.h"

#include <gtest/gtest.h>

namespace marquee {
namespace {

struct Box {
  uint32_t x0 = ~0u, y0 = ~0u, x1 = 0, y1 = 0;  // [x0, x1) x [y0, y1)
  uint32_t pixels = 0;
};

// The pixels in which two sheets of the same size differ.
Box difference(const exports::RgbImage& a, const exports::RgbImage& b) {
  Box box;
  for (uint32_t y = 0; y < a.height; ++y)
    for (uint32_t x = 0; x < a.width; ++x) {
      const size_t i = 3 * (size_t{y} * a.width + x);
      if (a.rgb[i] == b.rgb[i] && a.rgb[i + 1] == b.rgb[i + 1] && a.rgb[i + 2] == b.rgb[i + 2])
        continue;
      box.x0 = std::min(box.x0, x);
      box.y0 = std::min(box.y0, y);
      box.x1 = std::max(box.x1, x + 1);
      box.y1 = std::max(box.y1, y + 1);
      ++box.pixels;
    }
  return box;
}

TEST(FontSheet, EachBankGlyphFillsItsOwnCellAtTwiceItsSize) {
  const FontBank blank{};
  const exports::RgbImage empty = exports::draw_font_chart("test", blank);
  ASSERT_EQ(empty.rgb.size(), size_t{empty.width} * empty.height * 3);
  Box boxes[3];
  const uint8_t codes[3] = {0x41, 0x42, 0x51};
  for (int i = 0; i < 3; ++i) {
    FontBank bank{};
    for (int row = 0; row < 16; ++row) bank[16 * codes[i] + row] = 0xFF;
    boxes[i] = difference(empty, exports::draw_font_chart("test", bank));
    // Every dot of the solid 8x16 glyph, doubled, and nothing else.
    EXPECT_EQ(boxes[i].x1 - boxes[i].x0, 16u) << "glyph " << int(codes[i]);
    EXPECT_EQ(boxes[i].y1 - boxes[i].y0, 32u) << "glyph " << int(codes[i]);
    EXPECT_EQ(boxes[i].pixels, 16u * 32u) << "glyph " << int(codes[i]);
  }
  // The next code is one cell to the right, the code 16 on one cell down.
  EXPECT_EQ(boxes[1].y0, boxes[0].y0);
  EXPECT_GT(boxes[1].x0, boxes[0].x1);
  EXPECT_EQ(boxes[2].x0, boxes[0].x0);
  EXPECT_GT(boxes[2].y0, boxes[0].y1);
}

}  // namespace
}  // namespace marquee
