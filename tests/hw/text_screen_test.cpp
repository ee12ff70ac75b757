// The text screen as the card draws it: colours, blink, cursor and the
// ninth column.
#include "hw/text_screen.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "hw/frame.h"
#include "hw/machine.h"

namespace marquee::hw {
namespace {

// The red level the monitor shows at dot x, y of the screen.
struct Screen {
  explicit Screen(const Frame& f) : frame(f), dots(k_text_width * k_text_height) {
    draw_text_screen(frame, dots.data());
  }
  uint8_t red(uint32_t x, uint32_t y) const {
    return hw::dac_to_8bit(frame.dac[3 * dots[k_text_width * y + x]]);
  }
  const Frame& frame;
  std::vector<uint8_t> dots;
};

TEST(TextScreen, NinthColumnRepeatsOnlyForLineGraphics) {
  Machine m;  // power-on text screen, cursor on row 5
  auto& mem = m.untracked_vga().memory;
  // Cell 0: C4h (horizontal line), cell 1: 08h (inverse bullet, rows of FFh).
  mem[0] = 0xC4;
  mem[8] = 0x08;
  for (uint32_t o = 0; o < 16; ++o) {
    mem[4 * (32 * 0xC4 + o) + 2] = o == 7 ? 0xFF : 0x00;
    mem[4 * (32 * 0x08 + o) + 2] = 0xFF;
  }
  auto frame = std::make_unique<Frame>();
  capture_frame(m, 0, 0, *frame);
  const Screen img(*frame);
  const uint8_t grey = hw::dac_to_8bit(42);
  EXPECT_EQ(img.red(8, 7), grey) << "C4h continues into the ninth dot";
  EXPECT_EQ(img.red(8, 6), 0);
  for (uint32_t y = 0; y < 16; ++y) {
    EXPECT_EQ(img.red(9 + 7, y), grey) << "row " << y;
    EXPECT_EQ(img.red(9 + 8, y), 0) << "08h leaves the ninth dot blank, row " << y;
  }
  // The underline cursor: nine dots wide on rows 14 and 15 of its cell.
  const uint32_t cy = 16 * m.cursor_row();
  for (uint32_t x = 0; x < 9; ++x) {
    EXPECT_EQ(img.red(x, cy + 14), grey) << x;
    EXPECT_EQ(img.red(x, cy + 13), 0) << x;
  }
}

TEST(TextScreen, AttributesPickColoursThroughThePaletteAndBlinkWithTheFrames) {
  auto frame = std::make_unique<Frame>();
  frame->video_mode = k_mode_text;
  frame->cursor_visible = true;
  frame->cursor_row = 2;
  frame->cursor_column = 3;
  for (uint32_t y = 0; y < 16; ++y) frame->font[32 * 'M' + y] = 0xA5;
  struct Case {
    uint8_t attribute;
    bool characters_shown, cursor_shown;
    uint32_t row, column;
    uint8_t foreground, background;
    uint16_t ink_row_0, ink_row_14;
  };
  const Case cases[] = {
      {0x1E, true, true, 0, 0, 0x3E, 0x01, 0x14A, 0x14A},   // yellow on blue
      {0x6F, true, true, 0, 0, 0x3F, 0x14, 0x14A, 0x14A},   // brown is DAC entry 14h
      {0xF8, true, true, 0, 0, 0x38, 0x07, 0x14A, 0x14A},   // blinking, shown phase
      {0xF8, false, true, 0, 0, 0x38, 0x07, 0x000, 0x000},  // blinking, hidden phase
      {0x78, false, true, 0, 0, 0x38, 0x07, 0x14A, 0x14A},  // bit 7 clear: no blink
      {0x07, true, true, 2, 3, 0x07, 0x00, 0x14A, 0x1FF},   // under the cursor
      {0x07, true, false, 2, 3, 0x07, 0x00, 0x14A, 0x14A},  // the cursor's off phase
      {0x87, false, true, 2, 3, 0x07, 0x00, 0x000, 0x1FF},  // the cursor over a hidden character
  };
  for (const Case& c : cases) {
    const uint32_t at = 2 * (80 * c.row + c.column);
    frame->cells[at] = 'M';
    frame->cells[at + 1] = c.attribute;
    frame->blink_shows_characters = c.characters_shown;
    frame->blink_shows_cursor = c.cursor_shown;
    const TextCell cell = text_cell(*frame, c.row, c.column);
    SCOPED_TRACE(testing::Message() << "attribute " << std::hex << int{c.attribute} << " at "
                                    << c.row << "," << c.column);
    EXPECT_EQ(cell.foreground, c.foreground);
    EXPECT_EQ(cell.background, c.background);
    EXPECT_EQ(text_cell_ink(*frame, cell, 0), c.ink_row_0);
    EXPECT_EQ(text_cell_ink(*frame, cell, 14), c.ink_row_14);
  }
  // A frame from a dump holds no cursor.
  frame->cursor_visible = false;
  frame->blink_shows_characters = frame->blink_shows_cursor = true;
  EXPECT_EQ(text_cell_ink(*frame, text_cell(*frame, 2, 3), 14), 0x14A);
}

}  // namespace
}  // namespace marquee::hw
