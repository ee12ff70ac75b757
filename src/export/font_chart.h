// The sheet of every font the scroll text can be drawn in (what "fonts
// specimen" writes): the three ROM fonts and font bank 0, 256 glyphs each,
// 16 by 16 with the codes in hex, labels in the 8x8 ROM font, pixels doubled.
#pragma once

#include <string>

#include "core/presentation.h"
#include "export/png_image.h"

namespace marquee::exports {

// source names where bank 0 comes from, in the bank's title.
RgbImage draw_font_chart(const std::string& source, const FontBank& bank0);

}  // namespace marquee::exports
