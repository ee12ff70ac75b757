// Glyph sources: one block a glyph, a label line "glyph 0xNN" and then one
// line a pixel row of '#' (ink) and '.' (blank), eight a row, bit 7 the
// leftmost pixel. Lines starting with ';' are comments, and a label may end
// in one; blank lines separate blocks. A font holds all 256 glyphs in code
// order. The build's ROM fonts (8, 14 and 16 rows) and the font banks of a
// show (16 rows) are written this way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/diagnostics.h"

namespace marquee::authoring {

// Parses a glyph source of `rows` rows a glyph into 256 * rows bytes.
bool parse_glyph_text(const std::string& path, std::string_view text, int rows,
                      std::vector<uint8_t>& out, Diagnostics& diag);

}  // namespace marquee::authoring
