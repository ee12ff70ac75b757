#include "hw/vga.h"

#include <algorithm>

namespace marquee::hw {

void Vga::write_port(uint16_t port, uint8_t value) {
  switch (port) {
    case 0x3C4: sequencer_index_ = value; break;
    case 0x3C5:
      if (sequencer_index_ < sequencer.size()) sequencer[sequencer_index_] = value;
      break;
    case 0x3CE: graphics_index_ = value; break;
    case 0x3CF:
      if (graphics_index_ < graphics.size()) graphics[graphics_index_] = value;
      break;
    case 0x3C7:
      dac_read_index_ = value;
      dac_component_ = 0;
      dac_reading_ = true;
      break;
    case 0x3C8:
      dac_write_index_ = value;
      dac_component_ = 0;
      dac_reading_ = false;
      break;
    case 0x3C9:
      // The card latches the components and stores the entry when the
      // third one arrives.
      dac_latch_[dac_component_] = value & 0x3F;
      if (++dac_component_ == 3) {
        std::copy(dac_latch_.begin(), dac_latch_.end(), dac.begin() + 3 * dac_write_index_);
        notes.dac_written(dac_write_index_);
        ++dac_write_index_;
        dac_component_ = 0;
      }
      break;
    default: break;
  }
}

uint8_t Vga::read_port(uint16_t port, bool in_retrace) {
  switch (port) {
    case 0x3C5: return sequencer_index_ < sequencer.size() ? sequencer[sequencer_index_] : 0xFF;
    case 0x3CF: return graphics_index_ < graphics.size() ? graphics[graphics_index_] : 0xFF;
    case 0x3C7: return dac_reading_ ? 0x03 : 0x00;
    case 0x3C8: return dac_write_index_;
    case 0x3C9: {
      // A read takes the whole entry into the latch at its first component.
      if (dac_component_ == 0)
        std::copy_n(dac.begin() + 3 * dac_read_index_, 3, dac_latch_.begin());
      const uint8_t v = dac_latch_[dac_component_];
      if (++dac_component_ == 3) {
        ++dac_read_index_;
        dac_component_ = 0;
      }
      return v;
    }
    case 0x3DA: return in_retrace ? 0x09 : 0x00;
    default: return 0xFF;
  }
}

namespace {

// Offset of a physical address inside the window that miscellaneous
// register bits 3-2 select, or -1.
int32_t window_offset(uint8_t misc, uint32_t phys) {
  uint32_t base = 0xA0000, size = 0x20000;
  // clang-format off
  switch ((misc >> 2) & 3) {
    case 0: break;
    case 1: size = 0x10000; break;
    case 2: base = 0xB0000; size = 0x8000; break;
    default: base = 0xB8000; size = 0x8000; break;
  }
  // clang-format on
  if (phys < base || phys - base >= size) return -1;
  const uint32_t off = phys - base;
  // Select 0 opens 128 KiB, twice what a plane holds; offsets from 10000h on would index past the
  // memory array.
  return off < 0x10000 ? static_cast<int32_t>(off) : -1;
}

}  // namespace

int32_t Vga::memory_index_for_write(uint32_t phys) const {
  const int32_t off = window_offset(graphics[6], phys);
  if (off < 0) return -1;
  if (chain4()) return off;
  // Address bit 0 picks plane 0 or 1 at the even offset: B8003h is offset 3 and becomes 4 * 2 + 1
  // = 9, the second cell's attribute.
  if ((sequencer[4] & 0x04) == 0) return 4 * (off & ~1) + (off & 1);  // odd/even
  return 4 * off;  // planar: the plane comes from the map mask
}

int32_t Vga::memory_index_for_read(uint32_t phys) const {
  const int32_t off = window_offset(graphics[6], phys);
  if (off < 0) return -1;
  if (chain4()) return off;
  // Reads follow graphics mode bit 4 while writes follow sequencer memory mode bit 2, so a change
  // of addressing has to set both. Read map bit 1 chooses between planes 0/1 and 2/3.
  if (graphics[5] & 0x10) return 4 * (off & ~1) + ((graphics[4] & 2) | (off & 1));
  return 4 * off + (graphics[4] & 3);
}

void Vga::set_mode_13h() {
  sequencer = {0x03, 0x01, 0x0F, 0x00, 0x0E};
  graphics = {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF};
  std::fill_n(memory.begin(), 64000, uint8_t{0});
  standard_vga_palette(dac);
  dac_component_ = 0;
  notes.everything_written();
}

void Vga::set_mode_03h(const uint8_t* rom_font_8x16) {
  sequencer = {0x03, 0x00, 0x03, 0x00, 0x02};
  graphics = {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF};
  for (uint32_t cell = 0; cell < 80 * 25; ++cell) {
    memory[8 * cell] = 0x20;
    memory[8 * cell + 1] = 0x07;
  }
  // First character set of plane 2: glyph k in rows 0..15 of slot k.
  for (uint32_t o = 0; o < 8192; ++o) {
    const uint32_t k = o / 32, row = o % 32;
    memory[4 * o + 2] = row < 16 ? rom_font_8x16[16 * k + row] : 0;
  }
  standard_text_palette(dac);
  dac_component_ = 0;
  notes.everything_written();
}

void standard_text_palette(std::array<uint8_t, 768>& dac) {
  dac.fill(0);
  // Entry 14h has bits 4 and 2 set and comes out as 42, 21, 0, a brown; entry 06h gives 42, 42, 0.
  for (int i = 0; i < 64; ++i) {
    // Primary bits 2, 1, 0 (red, green, blue) give 42; secondary 5, 4, 3 give 21.
    dac[3 * i + 0] = static_cast<uint8_t>(((i >> 2) & 1) * 42 + ((i >> 5) & 1) * 21);
    dac[3 * i + 1] = static_cast<uint8_t>(((i >> 1) & 1) * 42 + ((i >> 4) & 1) * 21);
    dac[3 * i + 2] = static_cast<uint8_t>(((i >> 0) & 1) * 42 + ((i >> 3) & 1) * 21);
  }
}

// Fills entries 0..15 with the text colours, 16..31 with greys and 32..247 with the colour wheel;
// 248..255 stay black.
void standard_vga_palette(std::array<uint8_t, 768>& dac) {
  dac.fill(0);
  static constexpr uint8_t ega[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                         {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                         {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                         {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) dac[3 * i + c] = ega[i][c];
  static constexpr uint8_t grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) dac[3 * (16 + i) + c] = grey[i];
  // 216 colours: three brightness groups of 24 hues at three saturations.
  static constexpr uint8_t levels[3][5] = {
      {0, 16, 31, 47, 63}, {28, 35, 45, 54, 63}, {45, 49, 54, 58, 63}};
  static constexpr uint8_t scale[3] = {63, 28, 16};
  int entry = 32;
  for (int group = 0; group < 9; ++group) {
    const uint8_t* lv = levels[group % 3];
    const int s = scale[group / 3];
    for (int hue = 0; hue < 24; ++hue) {
      // Walk the colour wheel blue, magenta, red, yellow, green, cyan.
      const int seg = hue / 4, pos = hue % 4;
      int rgb[3];
      // up runs lv[0]..lv[3] and down lv[4]..lv[1]. Each segment leaves its end value to the next
      // one's start, so no hue is doubled where they join.
      const int up = lv[pos], down = lv[4 - pos], hi = lv[4], lo = lv[0];
      // clang-format off
      switch (seg) {
        case 0: rgb[0] = up; rgb[1] = lo; rgb[2] = hi; break;
        case 1: rgb[0] = hi; rgb[1] = lo; rgb[2] = down; break;
        case 2: rgb[0] = hi; rgb[1] = up; rgb[2] = lo; break;
        case 3: rgb[0] = down; rgb[1] = hi; rgb[2] = lo; break;
        case 4: rgb[0] = lo; rgb[1] = hi; rgb[2] = up; break;
        default: rgb[0] = lo; rgb[1] = down; rgb[2] = hi; break;
      }
      // clang-format on
      for (int c = 0; c < 3; ++c) dac[3 * entry + c] = static_cast<uint8_t>(rgb[c] * s / 63);
      ++entry;
    }
  }
}

}  // namespace marquee::hw
