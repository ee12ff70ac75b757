// PCX pictures, 256 colours: a 128-byte header, RLE rows, and the palette at
// the end of the file.
//   0    manufacturer 0Ah
//   2    encoding, 1 = RLE (0 = none)
//   3    bits a pixel a plane
//   4    xmin, ymin, xmax, ymax (LE16)
//   65   planes
//   66   bytes a line a plane (LE16, even; may exceed the width)
//   end-769  0Ch, then 256 8-bit RGB triples
// RLE: a byte with its two top bits set repeats the next byte (its low six
// bits) times; any other byte is itself.
#include <cstring>

#include "authoring/pictures/picture_common.h"
#include "authoring/pictures/png_reader.h"

namespace marquee::authoring {

namespace {

constexpr size_t k_header_bytes = 128;
constexpr size_t k_palette_bytes = 769;  // the 0Ch marker and 768 bytes of colour

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

bool import_pcx_picture(const std::string& path, std::span<const uint8_t> bytes,
                        ImportedPicture& out, Diagnostics& diag) {
  out = ImportedPicture{};
  if (bytes.size() < k_header_bytes || bytes[0] != 0x0A || bytes[2] > 1) {
    diag.error(byte_position(path, 0),
               bytes.size() < k_header_bytes && !bytes.empty() && bytes[0] == 0x0A
                   ? "the file ends inside the 128-byte PCX header: it "
                     "is truncated"
                   : "not a PCX file: its header does not start with 0Ah "
                     "and an encoding of 0 or 1");
    return false;
  }
  const uint8_t bits = bytes[3];
  const uint8_t planes = bytes[65];
  const uint16_t xmin = le16(&bytes[4]), ymin = le16(&bytes[6]);
  const uint16_t xmax = le16(&bytes[8]), ymax = le16(&bytes[10]);
  const uint16_t line_bytes = le16(&bytes[66]);
  if (bits != 8 || planes != 1) {
    diag.error(byte_position(path, 3),
               "a PCX of " + std::to_string(bits) + " bits a pixel in " + std::to_string(planes) +
                   " planes; a show's picture is a 256-colour PCX (8 bits, 1 plane): save it "
                   "with 256 colours");
    return false;
  }
  if (xmax < xmin || ymax < ymin) {
    diag.error(byte_position(path, 4), "the header's window (" + std::to_string(xmin) + "," +
                                           std::to_string(ymin) + " to " + std::to_string(xmax) +
                                           "," + std::to_string(ymax) +
                                           ") is empty: the file is corrupt");
    return false;
  }
  const uint32_t width = uint32_t{xmax} - xmin + 1, height = uint32_t{ymax} - ymin + 1;
  if (!check_picture_size(path, width, height, diag)) return false;
  if (line_bytes < width) {
    diag.error(byte_position(path, 66), "the header gives " + std::to_string(line_bytes) +
                                            " bytes a line for a width of " +
                                            std::to_string(width) + ": the file is corrupt");
    return false;
  }
  const size_t palette_at =
      bytes.size() >= k_header_bytes + k_palette_bytes ? bytes.size() - k_palette_bytes : 0;
  if (palette_at == 0 || bytes[palette_at] != 0x0C) {
    diag.error(byte_position(path, palette_at),
               "no 256-colour palette: a PCX keeps it in its last 769 bytes, after the byte 0Ch; "
               "the file is truncated, or save it again as a 256-colour PCX");
    return false;
  }
  // The rows lie between the header and the palette.
  const std::span<const uint8_t> data = bytes.subspan(k_header_bytes, palette_at - k_header_bytes);
  const bool rle = bytes[2] == 1;
  // Runs may pass the end of a line into the next, as some writers make
  // them; the padding past the width is dropped.
  const size_t total = size_t{line_bytes} * height;
  size_t i = 0;
  for (size_t p = 0; p < total;) {
    if (i >= data.size() || (rle && (data[i] & 0xC0) == 0xC0 && i + 1 >= data.size())) {
      diag.error(byte_position(path, k_header_bytes + i),
                 "the picture's rows end in row " + std::to_string(p / line_bytes) +
                     ", before the palette 769 bytes from the end: the file is truncated");
      out = ImportedPicture{};
      return false;
    }
    uint8_t v = data[i++];
    size_t count = 1;
    if (rle && (v & 0xC0) == 0xC0) {
      count = v & 0x3Fu;
      v = data[i++];
    }
    for (; count > 0 && p < total; --count, ++p) {
      const size_t column = p % line_bytes;
      if (column < width) out.picture.pixels[(p / line_bytes) * k_picture_width + column] = v;
    }
  }
  std::vector<std::array<uint8_t, 3>> palette(256);
  for (size_t e = 0; e < 256; ++e)
    for (int c = 0; c < 3; ++c) palette[e][c] = bytes[palette_at + 1 + 3 * e + c];
  set_palette_8bit(path, palette, out.picture, diag);
  return true;
}

}  // namespace marquee::authoring
