// A font bank of a show folder in the glyph text format: 16 rows a glyph.
#include <algorithm>
#include <cstdio>

#include "authoring/text/glyph_text.h"
#include "authoring/text/text_formats.h"
#include "authoring/text/text_util.h"

namespace marquee::authoring {
namespace {

constexpr int k_bank_rows = 16;

}  // namespace

bool read_glyph_bank(const std::string& path, std::string_view text, FontBank& out,
                     Diagnostics& diag) {
  std::vector<uint8_t> bytes;
  if (!parse_glyph_text(path, text, k_bank_rows, bytes, diag)) return false;
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return true;
}

std::string write_glyph_bank(const FontBank& bank) {
  std::string out =
      "; A font bank: 256 glyphs of 8x16 pixels, '#' ink and '.' blank, each after\n"
      "; its label; the comment on a label is the character that stands for it in\n"
      "; the script.\n";
  for (int g = 0; g < 256; ++g) {
    char label[16];
    std::snprintf(label, sizeof label, "glyph 0x%02x", g);
    out += "\n" + std::string(label);
    const char32_t c = cp437_to_unicode(static_cast<uint8_t>(g));
    if (c > 0x20 && c != 0xA0) {
      out += "  ; ";
      append_utf8(out, c);
    }
    out += '\n';
    for (int r = 0; r < k_bank_rows; ++r) {
      const uint8_t bits = bank[static_cast<std::size_t>(g * k_bank_rows + r)];
      for (int x = 0; x < 8; ++x) out += (bits & (0x80 >> x)) ? '#' : '.';
      out += '\n';
    }
  }
  return out;
}

}  // namespace marquee::authoring
