// The font's metrics as the show derives them from the stored font code,
// double height and step: how many rows a glyph is drawn tall, the margin
// above it in the band, and how far each row of the text layer moves.
// Kept to plain integers so that every build, the 16-bit one included,
// computes them with the same code.
#pragma once

#include <array>
#include <cstdint>

namespace marquee {

// The band: 34 rows, the glyph rows 1..32 between two empty ones; its text
// layer has 328 columns, the 320 on screen and 8 where a glyph comes in.
inline constexpr int k_band_rows = 34;
inline constexpr int k_scroll_buffer_columns = 328;

// Glyph rows of font codes 0..7: the 8x8, 8x14 and 8x16 ROM fonts, then
// the five banks of 16 rows.
inline constexpr std::array<uint16_t, 8> FontRows = {8, 14, 16, 16, 16, 16, 16, 16};

// A font code above 7 draws like 7, from the 8x16 ROM font.
uint8_t effective_font_code(uint8_t font_code);

// The step the text moves by: 2, 4 or 8 pixels, the steps at which a glyph
// taken in every 8 pixels lands right beside the one before it. Any other
// stored step moves by the largest of them not above it, and by 2 below 2.
uint16_t effective_step(uint16_t step_pixels);

struct FontMetrics {
  uint16_t glyph_rows = 16;  // drawn rows, twice FontRows at double height
  uint16_t top_margin = 8;   // rows above the glyph, centring it in 32
  uint16_t row_words = 162;  // 16-bit words each text row keeps as it moves
};

FontMetrics font_metrics(uint8_t font_code, uint8_t double_height, uint16_t step_pixels);

}  // namespace marquee
