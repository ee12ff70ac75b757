/*
 * Animates the palette by moving colours between DAC entries, and carries out the script's changes
 * to slots and colours. cycle_tick counts frames for each active slot and calls a rotation when
 * its speed is reached. The rotations work on the DAC itself, so each step starts from whatever
 * colours it then holds. The cycle_set functions change only the slot table, which the next
 * cycle_tick reads.
 */
#include "cycle/cycle.h"

#include <algorithm>

#include "hw/operations.h"

namespace marquee {

namespace {

struct Rgb {
  uint8_t c[3];
};

// Each single-entry transfer runs with interrupts off, so no handler runs
// between the choice of the DAC index and its three components.
Rgb read_entry(hw::Machine& m, uint8_t entry) {
  Rgb rgb{};
  hw::read_dac(m, entry, 1, rgb.c);
  return rgb;
}

void write_entry(hw::Machine& m, uint8_t entry, const Rgb& rgb) {
  hw::write_dac(m, entry, 1, rgb.c);
}

void copy_entry(hw::Machine& m, uint8_t from, uint8_t to) {
  // One stretch with interrupts off covers both the read and the write; they come back on between
  // entries, so a long range does not hold them off throughout.
  m.disable_interrupts();
  write_entry(m, to, read_entry(m, from));
  m.enable_interrupts();
}

}  // namespace

// Colours move one entry down and the first goes to the end: with 9..11, entry 9 gets the colour
// of 10, 10 that of 11, and 11 the saved one.
void rotate_up(hw::Machine& m, const CycleSlotTable& slots, int slot) {
  const CycleSlot s = slots.slot(slot);
  m.disable_interrupts();
  const Rgb saved = read_entry(m, s.first);
  m.enable_interrupts();
  // Both sides of the loop test wrap as bytes: with last 255 the end value is 0, which i reaches
  // after 255. Without the cast the end would be 256 and the loop endless.
  uint8_t i = static_cast<uint8_t>(s.first + 1);
  do {
    copy_entry(m, i, static_cast<uint8_t>(i - 1));
    ++i;
  } while (i != static_cast<uint8_t>(s.last + 1));
  m.disable_interrupts();
  write_entry(m, s.last, saved);
  m.enable_interrupts();
}

// The mirror of rotate_up: with 9..11, entry 11 gets the colour of 10, 10 that of 9, and 9 the
// saved one.
void rotate_down(hw::Machine& m, const CycleSlotTable& slots, int slot) {
  const CycleSlot s = slots.slot(slot);
  m.disable_interrupts();
  const Rgb saved = read_entry(m, s.last);
  m.enable_interrupts();
  uint8_t i = static_cast<uint8_t>(s.last - 1);
  do {
    copy_entry(m, i, static_cast<uint8_t>(i + 1));
    --i;
  } while (i != static_cast<uint8_t>(s.first - 1));
  m.disable_interrupts();
  write_entry(m, s.first, saved);
  m.enable_interrupts();
}

void cycle_tick(hw::Machine& m, CycleSlotTable& slots) {
  hw::wait_retrace(m);
  for (int slot = 0; slot < CycleSlotTable::k_slots; ++slot) {
    const CycleSlot s = slots.slot(slot);
    if (s.mode == 2) continue;
    uint8_t& counter = slots.counter[slot];
    ++counter;
    // Speeds 0 and 1 both step on each tick, 3 on every third. Compared as signed bytes, 128 to
    // 255 are negative and also step on each tick.
    if (static_cast<int8_t>(counter) < static_cast<int8_t>(s.speed)) continue;
    counter = 0;
    // A range with first equal to last rotates the 255 other entries as a
    // ring past it, exactly as the copy loop runs; it stays inside the DAC.
    if (s.mode == 1)
      rotate_up(m, slots, slot);
    else
      rotate_down(m, slots, slot);
  }
}

namespace {

bool valid_slot(uint16_t slot) { return slot < CycleSlotTable::k_slots; }
uint8_t low8(uint16_t v) { return static_cast<uint8_t>(v & 0xFF); }

}  // namespace

void cycle_set_all(CycleSlotTable& slots, uint16_t slot, uint16_t first, uint16_t last,
                   uint16_t mode, uint16_t speed) {
  if (!valid_slot(slot)) return;
  slots.first[slot] = low8(first);
  slots.last[slot] = low8(last);
  slots.mode[slot] = low8(mode);
  slots.speed[slot] = low8(speed);
}

void cycle_set_speed(CycleSlotTable& slots, uint16_t slot, uint16_t speed) {
  if (valid_slot(slot)) slots.speed[slot] = low8(speed);
}
void cycle_set_mode(CycleSlotTable& slots, uint16_t slot, uint16_t mode) {
  if (valid_slot(slot)) slots.mode[slot] = low8(mode);
}
void cycle_set_first(CycleSlotTable& slots, uint16_t slot, uint16_t first) {
  if (valid_slot(slot)) slots.first[slot] = low8(first);
}
void cycle_set_last(CycleSlotTable& slots, uint16_t slot, uint16_t last) {
  if (valid_slot(slot)) slots.last[slot] = low8(last);
}

void palette_set_colour(hw::Machine& m, uint16_t index, uint16_t r, uint16_t g, uint16_t b) {
  // The DAC keeps the low six bits of each component it is given.
  const uint8_t rgb[3] = {low8(r), low8(g), low8(b)};
  hw::write_dac(m, low8(index), 1, rgb);
}

void palette_restore(hw::Machine& m, const Picture& picture, uint16_t index, uint16_t count) {
  const uint8_t first = low8(index);
  // Index 250 with count 10 gives 6 entries, which also keeps the read inside the 768 palette
  // bytes.
  const uint16_t entries = std::min<uint16_t>(count, static_cast<uint16_t>(256 - first));
  if (entries == 0) return;
  hw::write_dac(m, first, entries, picture.palette.data() + 3 * first);
}

}  // namespace marquee
