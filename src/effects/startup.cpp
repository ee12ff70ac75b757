/*
 * Runs one of four text-screen effects, picked by index, each of which toggles the closing line
 * exactly once. The toggle is an XOR, so a second pass would undo the first, and show_closing_line
 * writes the bytes in whatever state they are.
 */
#include "effects/startup.h"

#include "effects/fade_step.h"
#include "hw/operations.h"

namespace marquee {

void toggle_closing_line(ClosingLine& line) {
  for (uint8_t& c : line) c ^= k_closing_line_key;
}

void startup_plain(Show& show) { toggle_closing_line(show.data.closing_line); }

void fade_text_palette(Show& show) {
  // Six-bit components are at most 63, so 64 steps leave every one at 0.
  for (int step = 0; step < 64; ++step) fade_down_step(show);
  toggle_closing_line(show.data.closing_line);
}

namespace {

// The first 8,192 bytes of the ComposeBuffer hold the copy of the font,
// which is free before the show starts.
static_assert(sizeof(ComposeBuffer) >= hw::k_font_plane_bytes);

template <typename Shift>
void slide_font(Show& show, Shift shift) {
  uint8_t* font = show.data.compose_buffer.data();
  // Eight one-bit shifts empty any glyph row: 0x81 slid right becomes 0x40, 0x20 and so on down to
  // 0.
  for (int step = 0; step < 8; ++step) {
    hw::copy_from_font_plane(show.machine, font);
    for (uint32_t i = 0; i < hw::k_font_plane_bytes; ++i) font[i] = shift(font[i]);
    hw::delay_units(show.machine, 10);
    hw::copy_to_font_plane(show.machine, font);
  }
  toggle_closing_line(show.data.closing_line);
}

}  // namespace

void slide_font_right(Show& show) {
  slide_font(show, [](uint8_t b) { return static_cast<uint8_t>(b >> 1); });
}

void slide_font_left(Show& show) {
  // The cast drops the bit pushed out at the left, so 0x81 becomes 0x02.
  slide_font(show, [](uint8_t b) { return static_cast<uint8_t>(b << 1); });
}

void run_startup_effect(Show& show, uint8_t index) {
  startup_effect_table[index < startup_effect_table.size() ? index : 0](show);
}

void show_closing_line(Show& show) {
  for (uint32_t i = 0; i < show.data.closing_line.size(); ++i) {
    show.machine.write_video(hw::k_text_window + 2 * i, show.data.closing_line[i]);
    show.machine.write_video(hw::k_text_window + 2 * i + 1, 0x07);
  }
}

}  // namespace marquee
