// The 80x25 text screen as the card draws it: 9x16 dots a cell, 720x400.
//
// A cell's attribute picks its colours through the attribute controller's
// palette (colour index 0..15 -> DAC entries 0, 1, 2, 3, 4, 5, 14h, 7,
// 38h..3Fh): bits 3-0 the foreground, bits 6-4 the background. Bit 7
// blinks the character: in the hidden phase only the background shows.
// The eight dots of a glyph row come from the font, bit 7 leftmost; the
// ninth dot repeats the eighth for the line-drawing characters C0h..DFh
// and is background otherwise. The cursor is an underline over rows 14
// and 15 of its cell, all nine dots in the foreground.
//
// The dots come out as DAC entries, so that a window, an image or a page
// colours them through the frame's DAC in whatever form it needs. A
// blanked frame shows black, which a caller paints itself.
#pragma once

#include <cstdint>

#include "hw/frame.h"

namespace marquee::hw {

inline constexpr uint32_t k_cell_width = 9;
inline constexpr uint32_t k_cell_height = 16;
inline constexpr uint32_t k_text_width = k_text_columns * k_cell_width;
inline constexpr uint32_t k_text_height = k_text_rows * k_cell_height;

// How one cell shows in a frame.
struct TextCell {
  uint8_t character = 0;
  uint8_t foreground = 0;  // DAC entries
  uint8_t background = 0;
  bool hidden = false;  // blinking, in the hidden phase
  bool cursor = false;  // the cursor shows over this cell now
};

TextCell text_cell(const Frame& frame, uint32_t row, uint32_t column);

// The dots of pixel row y (0..15) of the cell that show its foreground:
// bit 8 the leftmost, bit 0 the ninth.
uint16_t text_cell_ink(const Frame& frame, const TextCell& cell, uint32_t y);

// Pixel row y of one cell, nine dots from out on.
template <typename Pixel>
void draw_text_cell_row(uint16_t ink, Pixel foreground, Pixel background, Pixel* out) {
  for (uint32_t x = 0; x < k_cell_width; ++x)
    out[x] = (ink >> (k_cell_width - 1 - x)) & 1 ? foreground : background;
}

// The whole screen as 720x400 DAC entries, top row first.
void draw_text_screen(const Frame& frame, uint8_t* out);

}  // namespace marquee::hw
