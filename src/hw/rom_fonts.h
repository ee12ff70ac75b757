// The video BIOS fonts, generated at build time from assets/rom/.
#pragma once

#include <cstdint>

namespace marquee::hw {

inline constexpr uint32_t k_rom_font_8x8_bytes = 2048;   // 256 glyphs of 8 rows
inline constexpr uint32_t k_rom_font_8x14_bytes = 3584;  // 256 glyphs of 14 rows
inline constexpr uint32_t k_rom_font_8x16_bytes = 4096;  // 256 glyphs of 16 rows

const uint8_t* rom_font_8x8();
const uint8_t* rom_font_8x14();
const uint8_t* rom_font_8x16();

}  // namespace marquee::hw
