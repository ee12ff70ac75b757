// Fonts and glyph rendering: which glyph table a font code draws from, how
// tall a glyph is drawn, and the colour of each of its pixels.
#pragma once

#include <array>
#include <cstdint>

#include "core/font_metrics.h"
#include "core/show.h"

namespace marquee {

// BIOS font numbers: 3 the 8x8, 2 the 8x14, 6 the 8x16 font; 0 a FontBank.
inline constexpr std::array<uint16_t, 8> RomFontSelectors = {3, 2, 6, 0, 6, 6, 6, 6};

// Points font_glyphs at the glyphs of the font code and sets the metrics
// derived from it (font_metrics).
void update_font_metrics(Show& show);
// A pattern number above 8 is taken as 8.
uint8_t effective_pattern(uint16_t pattern);
void build_colour_table(PresentationData& data, uint16_t pattern);
// Draws character into the GlyphColumn in the colours of the
// GlyphColourTable, below the top margin.
void render_glyph_column(PresentationData& data, uint8_t character);

}  // namespace marquee
