// VGA model: DAC, sequencer, graphics controller, input status and the four
// 64 KiB planes of video memory.
//
//   port  dir  register
//   3C4h  w    sequencer index
//   3C5h  rw   sequencer data: 01h clocking mode (bit 5 screen off),
//              02h map mask, 04h memory mode (bit 2 odd/even off, bit 3 chain-4)
//   3C7h  w    DAC read index
//   3C8h  w    DAC write index
//   3C9h  rw   DAC data, three six-bit components per entry
//   3CEh  w    graphics controller index
//   3CFh  rw   graphics controller data: 04h read map select,
//              05h graphics mode (bit 4 odd/even), 06h miscellaneous
//              (bits 3-2 memory map select)
//   3DAh  r    input status 1: bit 3 vertical retrace
//
// Video memory is kept interleaved: byte o of plane p lives at 4 * o + p.
// With chain-4 on (mode 13h) the CPU offset is then the array index, so the
// 320x200 screen is the first 64,000 bytes of the array.
#pragma once

#include <array>
#include <cstdint>

#include "hw/write_notes.h"

namespace marquee::hw {

inline constexpr uint32_t k_video_memory_bytes = 4 * 65536;

class Vga {
 public:
  std::array<uint8_t, 768> dac{};
  std::array<uint8_t, 5> sequencer{};
  std::array<uint8_t, 9> graphics{};
  std::array<uint8_t, k_video_memory_bytes> memory{};
  // The DAC entries written and the mode sets are noted here; the machine
  // notes its writes of video memory.
  WriteNotes notes;

  void write_port(uint16_t port, uint8_t value);
  uint8_t read_port(uint16_t port, bool in_retrace);

  // Address decoders: a CPU physical address, through the memory map select
  // and the addressing mode, to its index into memory, or -1 when the
  // address lies outside the window the registers open. A planar write gives
  // plane 0's index (the map mask picks the planes); outside chain-4 a read
  // takes its plane from the read map select, in odd/even with address bit 0.
  int32_t memory_index_for_write(uint32_t phys) const;
  int32_t memory_index_for_read(uint32_t phys) const;
  // Map mask test for a decoded write index.
  bool plane_enabled(int32_t index) const { return ((sequencer[2] >> (index & 3)) & 1) != 0; }
  bool planar_write() const { return (sequencer[4] & 0x0C) == 0x04; }
  bool chain4() const { return (sequencer[4] & 0x08) != 0; }

  bool screen_off() const { return (sequencer[1] & 0x20) != 0; }

  void set_mode_13h();
  void set_mode_03h(const uint8_t* rom_font_8x16);

 private:
  uint8_t sequencer_index_ = 0;
  uint8_t graphics_index_ = 0;
  uint8_t dac_write_index_ = 0;
  uint8_t dac_read_index_ = 0;
  uint8_t dac_component_ = 0;
  bool dac_reading_ = false;
  std::array<uint8_t, 3> dac_latch_{};
};

// Standard 256-colour palette of mode 13h and 64-colour text palette.
void standard_vga_palette(std::array<uint8_t, 768>& dac);
void standard_text_palette(std::array<uint8_t, 768>& dac);

}  // namespace marquee::hw
