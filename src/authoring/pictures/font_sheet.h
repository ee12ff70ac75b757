// Font banks from PNG sheets: 16x16 cells of 8x16 pixels (128x256), glyph g
// in cell row g/16, column g%16; ink wherever a pixel differs from the
// sheet's top-left pixel.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "authoring/diagnostics.h"
#include "core/presentation.h"

namespace marquee::authoring {

bool import_font_sheet(const std::string& path, std::span<const uint8_t> png, FontBank& bank,
                       Diagnostics& diag);

// The bank as a sheet: ink white on black. False when glyph 0 has ink in
// its top-left pixel, which a sheet cannot hold.
bool encode_font_sheet(const FontBank& bank, std::vector<uint8_t>& png, std::string& error);

}  // namespace marquee::authoring
