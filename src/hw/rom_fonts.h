// The video BIOS fonts, generated at build time from assets/rom/.
#pragma once

#include <array>
#include <cstdint>

namespace marquee::hw {

inline constexpr uint32_t k_rom_font_8x8_bytes = 2048;   // 256 glyphs of 8 rows
inline constexpr uint32_t k_rom_font_8x14_bytes = 3584;  // 256 glyphs of 14 rows
inline constexpr uint32_t k_rom_font_8x16_bytes = 4096;  // 256 glyphs of 16 rows

const uint8_t* rom_font_8x8();
const uint8_t* rom_font_8x14();
const uint8_t* rom_font_8x16();

// The three fonts with the int 10h 1130h selector that returns each.
struct RomFont {
  uint8_t selector;
  uint32_t rows;
  const uint8_t* glyphs;
};
inline std::array<RomFont, 3> rom_fonts() {
  return {{{3, 8, rom_font_8x8()}, {2, 14, rom_font_8x14()}, {6, 16, rom_font_8x16()}}};
}

}  // namespace marquee::hw
