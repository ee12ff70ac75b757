#include "hw/operations.h"

#include <algorithm>

namespace marquee::hw {

void write_dac(Machine& m, uint8_t first, uint16_t count, const uint8_t* triples) {
  m.out8(0x3C8, first);
  m.out8_repeat(0x3C9, triples, 3u * count);
}

void read_dac(Machine& m, uint8_t first, uint16_t count, uint8_t* triples) {
  m.out8(0x3C7, first);
  m.in8_repeat(0x3C9, triples, 3u * count);
}

namespace {

void set_clocking_screen_off(Machine& m, bool off) {
  m.out8(0x3C4, 0x01);
  const uint8_t v = m.in8(0x3C5);
  m.out8(0x3C5, off ? static_cast<uint8_t>(v | 0x20) : static_cast<uint8_t>(v & ~0x20));
}

}  // namespace

void display_off(Machine& m) { set_clocking_screen_off(m, true); }
void display_on(Machine& m) { set_clocking_screen_off(m, false); }

uint32_t read_bios_ticks(Machine& m) {
  // Both halves of 0040:006Ch are read with the tick held off, so they
  // belong to the same count.
  m.disable_interrupts();
  const uint32_t ticks = m.read_tick_count();
  m.enable_interrupts();
  return ticks;
}

uint32_t delay_tick_changes(uint16_t n) {
  const uint32_t units = std::min<uint32_t>(uint32_t{n} + 6, 65535);
  return units * 182 / 1000;
}

void delay_units(Machine& m, uint16_t n) {
  const uint32_t changes = delay_tick_changes(n);
  uint32_t last = read_bios_ticks(m);
  for (uint32_t i = 0; i < changes; ++i) {
    // Polling the count until it differs: the next change is the next tick,
    // the midnight reset included.
    uint32_t now = last;
    while (now == last) {
      m.wait_tick_change();
      now = read_bios_ticks(m);
    }
    last = now;
  }
}

void speaker_on(Machine& m) { m.out8(0x61, static_cast<uint8_t>(m.in8(0x61) | 0x03)); }
void speaker_off(Machine& m) { m.out8(0x61, static_cast<uint8_t>(m.in8(0x61) & ~0x03)); }

uint16_t speaker_divisor(uint16_t freq_hz) {
  // Below 19 Hz the divisor does not fit 16 bits; such calls get the
  // slowest count the timer has, and 0 Hz is taken as 1 Hz.
  const auto divisor = static_cast<uint32_t>(k_timer_hz / std::max<uint32_t>(freq_hz, 1));
  return static_cast<uint16_t>(std::min<uint32_t>(divisor, 0xFFFF));
}

void set_speaker_frequency(Machine& m, uint16_t freq_hz) {
  const uint16_t divisor = speaker_divisor(freq_hz);
  m.out8(0x43, 0xB6);
  m.out8(0x42, static_cast<uint8_t>(divisor & 0xFF));
  m.out8(0x42, static_cast<uint8_t>(divisor >> 8));
}

void load_register_pairs(Machine& m, const RegisterPairs& table) {
  for (int pair = 0; pair < 5; ++pair) {
    const uint16_t index_port = pair < 2 ? 0x3C4 : 0x3CE;
    m.out8(index_port, table[2 * pair]);
    m.out8(static_cast<uint16_t>(index_port + 1), table[2 * pair + 1]);
  }
}

void copy_from_font_plane(Machine& m, uint8_t* destination) {
  load_register_pairs(m, FontPlaneAccess);
  m.copy_from_video(destination, k_graphics_window, k_font_plane_bytes);
  load_register_pairs(m, TextModeAccess);
}

void copy_to_font_plane(Machine& m, const uint8_t* source) {
  load_register_pairs(m, FontPlaneAccess);
  m.copy_to_video(k_graphics_window, source, k_font_plane_bytes);
  load_register_pairs(m, TextModeAccess);
}

}  // namespace marquee::hw
