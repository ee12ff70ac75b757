// Frames as indexed images: the DAC as the palette, the text screen as the
// window draws it, and nearest-neighbour scaling that keeps 8 dots of each
// 9-dot cell at 640 wide.
#include "export/frame_image.h"

#include <gtest/gtest.h>

#include "hw/text_screen.h"

namespace marquee {
namespace {

hw::Frame graphics_frame() {
  hw::Frame frame;
  frame.video_mode = hw::k_mode_graphics;
  for (uint32_t i = 0; i < hw::k_pixel_bytes; ++i) frame.pixels[i] = static_cast<uint8_t>(i % 251);
  for (uint32_t i = 0; i < hw::k_dac_bytes; ++i) frame.dac[i] = static_cast<uint8_t>(i % 64);
  return frame;
}

TEST(FrameImage, GraphicsFrameKeepsItsEntriesAndTheDacIsThePalette) {
  const hw::Frame frame = graphics_frame();
  exports::IndexedImage image;
  exports::frame_to_indexed(frame, image);
  ASSERT_EQ(image.width, 320u);
  ASSERT_EQ(image.height, 200u);
  EXPECT_TRUE(std::equal(frame.pixels.begin(), frame.pixels.end(), image.indices.begin()));
  // Entry 21 is DAC bytes 63, 0, 1: six bits widened as (v << 2) | (v >> 4).
  EXPECT_EQ(image.palette[21], (exports::Rgb{255, 0, 4}));
}

TEST(FrameImage, BlankedFrameIsBlack) {
  hw::Frame frame = graphics_frame();
  frame.blanked = true;
  exports::IndexedImage image;
  exports::frame_to_indexed(frame, image);
  for (uint8_t index : image.indices) ASSERT_EQ(index, 0);
  for (const exports::Rgb& colour : image.palette) ASSERT_EQ(colour, exports::Rgb{});
}

TEST(FrameImage, TextScreenAt640KeepsEightDotsOfEachCell) {
  hw::Frame frame;
  frame.video_mode = hw::k_mode_text;
  // A box-drawing character repeats its eighth dot into the ninth; fill
  // every cell with C4h (a horizontal line) over a font whose glyph is
  // solid, so each ninth dot is ink, then tell the dots apart by column.
  for (uint32_t cell = 0; cell < hw::k_text_columns * hw::k_text_rows; ++cell) {
    frame.cells[2 * cell] = 0xC4;
    frame.cells[2 * cell + 1] = static_cast<uint8_t>(0x10 | (cell % 15 + 1));
  }
  for (uint32_t row = 0; row < 16; ++row) frame.font[0xC4 * 32 + row] = 0xAA;
  exports::IndexedImage native, scaled;
  exports::frame_to_indexed(frame, native);
  ASSERT_EQ(native.width, 720u);
  ASSERT_EQ(native.height, 400u);
  exports::scale_indexed(native, 640, 480, scaled);
  ASSERT_EQ(scaled.width, 640u);
  EXPECT_EQ(scaled.palette, native.palette);
  for (uint32_t y = 0; y < 480; y += 7)
    for (uint32_t x = 0; x < 640; ++x) {
      const uint32_t cell = x / 8, dot = x % 8;
      const uint32_t source_y = y * 400 / 480;
      ASSERT_EQ(scaled.indices[640 * y + x], native.indices[720 * source_y + 9 * cell + dot])
          << "(" << x << ", " << y << ")";
    }
}

TEST(FrameImage, ScaleByWholeFactorRepeatsEachPixel) {
  exports::IndexedImage native, scaled;
  exports::frame_to_indexed(graphics_frame(), native);
  exports::scale_indexed(native, 960, 720, scaled);
  for (uint32_t y = 0; y < 720; y += 5)
    for (uint32_t x = 0; x < 960; ++x)
      ASSERT_EQ(scaled.indices[960 * y + x], native.indices[320 * (y * 200 / 720) + x / 3]);
}

}  // namespace
}  // namespace marquee
