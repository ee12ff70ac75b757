// What the monitor shows of the text screen.
#include <gtest/gtest.h>

#include "export/frame_image.h"
#include "hw/machine.h"

namespace marquee {
namespace {

const uint8_t* pixel(const RgbImage& img, uint32_t x, uint32_t y) { return &img.rgb[3 * (img.width * y + x)]; }

TEST(FrameImage, NinthColumnRepeatsOnlyForLineGraphics) {
  hw::Machine m;  // power-on text screen, cursor on row 5
  auto& mem = m.vga().memory;
  // Cell 0: C4h (horizontal line), cell 1: 08h (inverse bullet, rows of FFh).
  mem[0] = 0xC4;
  mem[8] = 0x08;
  for (uint32_t o = 0; o < 16; ++o) {
    mem[4 * (32 * 0xC4 + o) + 2] = o == 7 ? 0xFF : 0x00;
    mem[4 * (32 * 0x08 + o) + 2] = 0xFF;
  }
  RgbImage img;
  render_frame_rgb(m, 0, true, img);
  ASSERT_EQ(img.width, 720u);
  const uint8_t grey = dac_to_8bit(42);
  EXPECT_EQ(pixel(img, 8, 7)[0], grey) << "C4h continues into the ninth dot";
  EXPECT_EQ(pixel(img, 8, 6)[0], 0);
  for (uint32_t y = 0; y < 16; ++y) {
    EXPECT_EQ(pixel(img, 9 + 7, y)[0], grey) << "row " << y;
    EXPECT_EQ(pixel(img, 9 + 8, y)[0], 0) << "08h leaves the ninth dot blank, row " << y;
  }
  // The underline cursor: nine dots wide on rows 14 and 15 of its cell.
  const uint32_t cy = 16 * m.cursor_row();
  for (uint32_t x = 0; x < 9; ++x) {
    EXPECT_EQ(pixel(img, x, cy + 14)[0], grey) << x;
    EXPECT_EQ(pixel(img, x, cy + 13)[0], 0) << x;
  }
}

}  // namespace
}  // namespace marquee
