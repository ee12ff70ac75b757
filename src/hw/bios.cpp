#include "hw/bios.h"

#include "hw/rom_fonts.h"

namespace marquee::hw {

void bios_power_on(BiosState& bios, Vga& vga, uint32_t tick_count) {
  bios = BiosState{};
  bios.tick_count = tick_count % k_ticks_per_day;
  vga.set_mode_03h(rom_font_8x16());
  static constexpr const char* k_lines[] = {
      "Starting MS-compatible DOS...", "", "C:\\>cd \\shows", "", "C:\\SHOWS>marquee",
  };
  uint32_t row = 0;
  for (const char* line : k_lines) {
    // Characters are plane 0 of the text mode's odd/even memory: cell c at 8 * c.
    for (uint32_t col = 0; line[col] != 0 && col < 80; ++col) {
      vga.memory[8 * (80 * row + col)] = static_cast<uint8_t>(line[col]);
      vga.notes.memory_written(8 * (80 * row + col));
    }
    ++row;
  }
  bios.cursor_row = row;
  bios.cursor_column = 0;
}

void bios_timer_tick(BiosState& bios) {
  if (++bios.tick_count >= k_ticks_per_day) bios.tick_count = 0;
}

void bios_set_video_mode(BiosState& bios, Vga& vga, uint8_t mode) {
  if (mode == k_mode_graphics) {
    vga.set_mode_13h();
  } else {
    vga.set_mode_03h(rom_font_8x16());
    // Mode 07h, say, is stored as 03h, so video_mode holds only the two known modes.
    mode = k_mode_text;
  }
  bios.video_mode = mode;
  bios.cursor_row = 0;
  bios.cursor_column = 0;
}

const uint8_t* bios_rom_font(uint8_t selector) {
  switch (selector) {
    case 2: return rom_font_8x14();
    case 3: return rom_font_8x8();
    default: return rom_font_8x16();
  }
}

void bios_store_key(BiosState& bios, uint16_t key) {
  if (bios.key_count == bios.keys.size()) return;
  // The tail comes from head and count: head 13 with 4 keys held gives (13 + 4) % 15 = 2.
  bios.keys[(bios.key_head + bios.key_count) % bios.keys.size()] = key;
  ++bios.key_count;
}

bool bios_key_waiting(const BiosState& bios) { return bios.key_count > 0; }

void bios_read_key(BiosState& bios) {
  if (bios.key_count == 0) return;
  bios.key_head = (bios.key_head + 1) % bios.keys.size();
  --bios.key_count;
}

}  // namespace marquee::hw
