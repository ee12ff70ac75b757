#include "scroll/font.h"

#include <algorithm>

#include "scroll/band.h"

namespace marquee {

void update_font_metrics(Show& show) {
  FontState& f = show.data.font_state;
  ScrollState& s = show.data.scroll_state;
  const uint8_t code = effective_font_code(f.font_code);
  const auto selector = static_cast<uint8_t>(RomFontSelectors[code] & 0xFF);
  f.font_glyphs =
      selector != 0 ? show.machine.get_rom_font(selector) : show.data.font_banks[code - 3].data();
  const FontMetrics m = font_metrics(f.font_code, f.double_height, s.step_pixels);
  f.glyph_rows = m.glyph_rows;
  f.top_margin = m.top_margin;
  s.row_words = m.row_words;
}

uint8_t effective_pattern(uint16_t pattern) {
  return static_cast<uint8_t>(std::min<uint16_t>(pattern, 8));
}

void build_colour_table(PresentationData& data, uint16_t pattern) {
  // Pattern entries index the ColourRamp at the start of PaletteScratch; an
  // entry past 38 in an author's pattern still lies inside its 768 bytes.
  const GradientPattern& p = data.gradient_patterns[effective_pattern(pattern)];
  for (int i = 0; i < 256; ++i) data.glyph_colours[i] = data.palette_scratch[p[i]];
}

void render_glyph_column(PresentationData& data, uint8_t character) {
  const FontState& f = data.font_state;
  uint8_t* column = data.glyph_column.data();
  std::fill(data.glyph_column.begin(), data.glyph_column.end(), uint8_t{0});
  if (f.font_glyphs == nullptr) return;
  const bool twice = f.double_height != 0;
  // update_font_metrics keeps glyph_rows at 8..32; a margin set by Tv
  // that would push the glyph past row 32 cuts off the rows below it.
  const uint32_t drawn = std::min<uint32_t>(f.glyph_rows, 32);
  const uint32_t font_rows = twice ? drawn / 2 : drawn;
  const uint8_t* glyph = f.font_glyphs + character * std::min<uint32_t>(font_rows, 16);
  const uint32_t margin = f.top_margin;
  for (uint32_t g = 0; g < drawn && margin + g < 32; ++g) {
    const uint8_t bits = glyph[twice ? g / 2 : g];
    const uint8_t* colours = data.glyph_colours.data() + 8 * (margin + g);
    uint8_t* out = column + 8 * (margin + 1 + g);
    for (int x = 0; x < 8; ++x) out[x] = (bits & (0x80 >> x)) ? colours[x] : 0;
  }
}

}  // namespace marquee
