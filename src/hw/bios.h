// The PC BIOS services the show uses, and the BIOS data they keep.
//
//   service             what it does here
//   int 08h             timer tick: the dword at 0040:006Ch goes up by one and
//                       goes back to 0 when it reaches 1,573,040 ticks, midnight
//   int 09h             keyboard: a keystroke enters the 15-key buffer; a
//                       keystroke arriving when it is full is dropped
//   int 10h AH=00h      set video mode: 13h (320x200, 256 colours) or 03h (80x25
//                       text, any other mode number); the cursor goes to 0, 0
//   int 10h AX=1130h    ROM font pointer: BH=02h the 8x14 font, BH=03h the 8x8
//                       font, anything else the 8x16 font
//   int 16h AH=00h      read a keystroke: takes the oldest one from the buffer
//   int 16h AH=01h      keystroke waiting: whether the buffer holds any
//
// BiosState is the BIOS's share of the machine; the functions beside it are
// its services and change only it and, for a mode set, the card. None of them
// takes bus time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "hw/vga.h"

namespace marquee::hw {

inline constexpr uint32_t k_ticks_per_day = 1573040;

inline constexpr uint8_t k_mode_graphics = 0x13;
inline constexpr uint8_t k_mode_text = 0x03;

// The space bar as int 16h reads it: scan code 39h, character 20h. The
// key a host presses for the viewer: render's --key-at, a tap on the page.
inline constexpr uint16_t k_space_keystroke = 0x3920;

struct BiosState {
  // The tick count at 0040:006Ch, always below k_ticks_per_day.
  uint32_t tick_count = 0;
  // The keyboard buffer: key_count keystrokes from keys[key_head] on, as a
  // ring. Holds 15 keystrokes, one slot fewer than the 16 words at
  // 0040:001Eh, because the ring's head and tail must differ when it is full.
  std::array<uint16_t, 15> keys{};
  std::size_t key_head = 0;
  std::size_t key_count = 0;
  // The current video mode (0040:0049h), k_mode_text or k_mode_graphics.
  uint8_t video_mode = k_mode_text;
  // The text cursor of page 0 (0040:0050h), row and column from the top left.
  uint32_t cursor_row = 0;
  uint32_t cursor_column = 0;
};

// The state at the program's start: text mode 03h with the lines the DOS
// prompt left on the screen and the cursor on the line after them, and the
// tick count of the time of day (taken modulo one day).
void bios_power_on(BiosState& bios, Vga& vga, uint32_t tick_count);

// int 08h: one timer tick.
void bios_timer_tick(BiosState& bios);

// int 10h AH=00h.
void bios_set_video_mode(BiosState& bios, Vga& vga, uint8_t mode);
// int 10h AX=1130h; the glyphs of the font that BH selects.
const uint8_t* bios_rom_font(uint8_t selector);

// int 09h: a keystroke from the keyboard.
void bios_store_key(BiosState& bios, uint16_t key);
// int 16h AH=01h.
bool bios_key_waiting(const BiosState& bios);
// int 16h AH=00h. With no keystroke waiting it returns at once and nothing
// changes; the show asks AH=01h first.
void bios_read_key(BiosState& bios);

}  // namespace marquee::hw
