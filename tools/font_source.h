// Glyph sources: one block per glyph, a label line "glyph 0xNN" followed by
// one line per pixel row of '#' (ink) and '.' (blank), eight per row. Lines
// starting with ';' are comments, blank lines separate blocks. A font file
// holds all 256 glyphs in code order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace marquee::tools {

// Parses a glyph source of `rows` rows per glyph into 256 * rows bytes, bit
// 7 the leftmost pixel, with the parser show folders use. On a fault
// returns false with the first diagnostic, "file:line:column: error: what".
bool parse_glyph_text(const std::string& path, const std::string& text, int rows,
                      std::vector<uint8_t>& out, std::string& error);

bool read_text_file(const std::string& path, std::string& text, std::string& error);

}  // namespace marquee::tools
