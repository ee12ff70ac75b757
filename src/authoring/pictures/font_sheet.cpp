#include "authoring/pictures/font_sheet.h"

#include <cstring>

#include "authoring/pictures/png_reader.h"
#include "export/png_image.h"

namespace marquee::authoring {

namespace {

constexpr uint32_t k_sheet_width = 128;   // 16 cells of 8 pixels
constexpr uint32_t k_sheet_height = 256;  // 16 cells of 16 rows
constexpr int k_glyph_rows = 16;

}  // namespace

bool import_font_sheet(const std::string& path, std::span<const uint8_t> png, FontBank& bank,
                       Diagnostics& diag) {
  PngLayout layout;
  if (!read_png_layout(path, png, layout, diag)) return false;
  if (layout.width != k_sheet_width || layout.height != k_sheet_height) {
    diag.error({path, 0, 0}, "the font sheet is " + std::to_string(layout.width) + "x" +
                                 std::to_string(layout.height) +
                                 " pixels; a sheet is 128x256, 16x16 cells of 8x16 pixels with "
                                 "glyph g in row g/16, column g%16: crop or redraw it");
    return false;
  }
  PngImageData image;
  if (!decode_png_image(path, png, layout, PngSamples::rgba8, image, diag)) return false;
  const uint8_t* paper = image.samples.data();
  FontBank glyphs{};
  for (uint32_t y = 0; y < k_sheet_height; ++y)
    for (uint32_t x = 0; x < k_sheet_width; ++x) {
      const uint8_t* pixel = image.samples.data() + y * image.row_bytes + 4 * x;
      if (std::memcmp(pixel, paper, 4) == 0) continue;
      const uint32_t glyph = (y / k_glyph_rows) * 16 + x / 8;
      glyphs[glyph * k_glyph_rows + y % k_glyph_rows] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  bank = glyphs;
  return true;
}

bool encode_font_sheet(const FontBank& bank, std::vector<uint8_t>& png, std::string& error) {
  // The sheet's top-left pixel is its paper by definition.
  if (bank[0] & 0x80) {
    png.clear();
    error =
        "glyph 0 has ink in its top-left pixel, which a font sheet reads as paper: keep this "
        "bank as glyph text";
    return false;
  }
  std::vector<uint8_t> indices(size_t{k_sheet_width} * k_sheet_height);
  for (uint32_t y = 0; y < k_sheet_height; ++y)
    for (uint32_t x = 0; x < k_sheet_width; ++x) {
      const uint32_t glyph = (y / k_glyph_rows) * 16 + x / 8;
      const uint8_t row = bank[glyph * k_glyph_rows + y % k_glyph_rows];
      indices[y * k_sheet_width + x] = (row >> (7 - x % 8)) & 1;
    }
  const std::array<uint8_t, 3> palette[2] = {{0, 0, 0}, {255, 255, 255}};
  return exports::encode_indexed_png(k_sheet_width, k_sheet_height, palette, indices, {}, png,
                                     error);
}

}  // namespace marquee::authoring
