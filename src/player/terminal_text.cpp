/*
 * Decodes code page 437 cells to UTF-8 and puts the last frame's top row before the program's raw
 * output.
 */
#include "player/terminal_text.h"

#include "hw/code_page_437.h"

namespace marquee::player {

namespace {

// The display shows code 00h as a blank.
char32_t shown(uint8_t c) { return c == 0 ? U' ' : hw::code_page_437(c); }

bool blank(uint8_t c) { return c == 0x00 || c == 0x20 || c == 0xFF; }

}  // namespace

std::string cp437_to_utf8(uint8_t c) {
  std::string out;
  hw::append_utf8(out, shown(c));
  return out;
}

std::string text_row_utf8(std::span<const uint8_t> cells) {
  // Two bytes make a cell; an all-blank row counts down to zero and gives an empty string.
  size_t n = cells.size() / 2;
  while (n > 0 && blank(cells[2 * (n - 1)])) --n;
  std::string out;
  // No code page 437 character needs more than three UTF-8 bytes.
  out.reserve(3 * n);
  for (size_t i = 0; i < n; ++i) hw::append_utf8(out, shown(cells[2 * i]));
  return out;
}

std::string closing_terminal_output(const hw::Frame& last_frame,
                                    std::span<const uint8_t> standard_output) {
  std::string out;
  if (last_frame.video_mode == hw::k_mode_text)
    out = text_row_utf8(std::span<const uint8_t>(last_frame.cells).first(2 * hw::k_text_columns));
  // Appended unconverted, directly after the row's last non-blank character.
  out.append(standard_output.begin(), standard_output.end());
  out += '\n';
  return out;
}

}  // namespace marquee::player
