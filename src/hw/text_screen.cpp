/*
 * Turns a frame into dots. draw_text_screen walks the cells; text_cell resolves a cell's colours,
 * blink and cursor once, and text_cell_ink then gives the foreground mask of one of its rows.
 * Nothing is kept between calls.
 */
#include "hw/text_screen.h"

namespace marquee::hw {

namespace {

// The attribute controller's palette in the text mode: colour index -> DAC
// entry.
constexpr uint8_t k_attribute_palette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                             0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

constexpr bool line_drawing(uint8_t character) { return character >= 0xC0 && character <= 0xDF; }

}  // namespace

TextCell text_cell(const Frame& frame, uint32_t row, uint32_t column) {
  const uint32_t at = 2 * (k_text_columns * row + column);
  const uint8_t attribute = frame.cells[at + 1];
  TextCell cell;
  cell.character = frame.cells[at];
  cell.foreground = k_attribute_palette[attribute & 15];
  // Three bits only, since bit 7 is the blink flag: attribute 1Fh gives entry 3Fh on 01h.
  cell.background = k_attribute_palette[(attribute >> 4) & 7];
  cell.hidden = (attribute & 0x80) != 0 && !frame.blink_shows_characters;
  cell.cursor = frame.cursor_visible && frame.blink_shows_cursor && row == frame.cursor_row &&
                column == frame.cursor_column;
  return cell;
}

uint16_t text_cell_ink(const Frame& frame, const TextCell& cell, uint32_t y) {
  // Tested before hidden, so the cursor still shows over a character in its hidden phase.
  if (cell.cursor && y >= 14) return 0x1FF;
  if (cell.hidden) return 0;
  const uint8_t bits = frame.font[k_font_slot_bytes * cell.character + y];
  const bool ninth = line_drawing(cell.character) && (bits & 1) != 0;
  // The glyph moves up one bit to make room for the ninth dot: row FFh gives 1FFh for C4h but 1FEh
  // for 41h.
  return static_cast<uint16_t>(bits << 1 | (ninth ? 1 : 0));
}

void draw_text_screen(const Frame& frame, uint8_t* out) {
  for (uint32_t row = 0; row < k_text_rows; ++row)
    for (uint32_t column = 0; column < k_text_columns; ++column) {
      const TextCell cell = text_cell(frame, row, column);
      for (uint32_t y = 0; y < k_cell_height; ++y)
        draw_text_cell_row(text_cell_ink(frame, cell, y), cell.foreground, cell.background,
                           out + k_text_width * (k_cell_height * row + y) + k_cell_width * column);
    }
}

}  // namespace marquee::hw
