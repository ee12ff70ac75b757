#include "authoring/text/glyph_text.h"

#include <algorithm>

#include "authoring/text/text_lines.h"

namespace marquee::authoring {
namespace {

constexpr int k_glyphs = 256;
constexpr int k_max_errors = 20;

// The code of a "glyph N" label (decimal or 0x hexadecimal), or -1.
int label_code(std::string_view line) {
  const std::vector<Token> tokens = tokens_of(line);
  if (tokens.size() != 2 || tokens[0].text != "glyph") return -1;
  std::string_view t = tokens[1].text;
  int base = 10;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) base = 16, t.remove_prefix(2);
  if (t.empty() || t.size() > 3) return -1;
  int v = 0;
  for (const char ch : t) {
    int d = -1;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    if (base == 16 && ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    if (base == 16 && ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    if (d < 0) return -1;
    v = v * base + d;
  }
  return v < k_glyphs ? v : -1;
}

}  // namespace

bool parse_glyph_text(const std::string& path, std::string_view text, int rows,
                      std::vector<uint8_t>& out, Diagnostics& diag) {
  out.assign(static_cast<std::size_t>(k_glyphs * rows), 0);
  int glyph = -1, row = rows, next_code = 0, errors = 0;
  const auto fail = [&](int line, int column, const std::string& what) {
    if (++errors <= k_max_errors) diag.error({path, line, column}, what);
  };
  const std::string rows_text = std::to_string(rows);
  int last_line = 0;
  for (const TextLine& line : split_lines(text)) {
    last_line = line.number;
    const std::string_view s = line.text;
    if (s.empty() || s[0] == ';') continue;
    if (s.rfind("glyph", 0) == 0) {
      if (row != rows)
        fail(line.number, 1,
             "glyph " + std::to_string(glyph) + " has " + std::to_string(row) +
                 " rows, and needs " + rows_text);
      const int code = label_code(s);
      if (code < 0) {
        fail(line.number, 1, "write the label as 'glyph 0xNN', with NN from 00 to ff");
        return false;
      }
      if (code != next_code) {
        fail(line.number, 7,
             "expected glyph " + std::to_string(next_code) + ", found glyph " +
                 std::to_string(code) + "; the glyphs come in code order, 0 to 255");
        return false;
      }
      glyph = code;
      row = 0;
      ++next_code;
      continue;
    }
    if (glyph < 0) {
      fail(line.number, 1, "a pixel row before the first 'glyph 0xNN' label");
      return false;
    }
    if (row == rows) {
      fail(line.number, 1,
           "glyph " + std::to_string(glyph) + " has more than " + rows_text + " rows");
      continue;
    }
    int bad = -1;
    uint8_t bits = 0;
    for (std::size_t x = 0; x < s.size() && x < 8; ++x) {
      if (s[x] == '#')
        bits = static_cast<uint8_t>(bits | (0x80 >> x));
      else if (s[x] != '.' && bad < 0)
        bad = static_cast<int>(x);
    }
    if (bad >= 0)
      fail(line.number, bad + 1, "a pixel row is '#' for ink and '.' for blank");
    else if (s.size() != 8)
      fail(line.number, static_cast<int>(std::min<std::size_t>(s.size(), 8)) + 1,
           "a pixel row is exactly 8 characters of '#' and '.'");
    out[static_cast<std::size_t>(glyph * rows + row)] = bits;
    ++row;
  }
  if (row != rows)
    fail(last_line + 1, 1,
         "glyph " + std::to_string(glyph) + " has " + std::to_string(row) + " rows, and needs " +
             rows_text);
  if (next_code != k_glyphs)
    fail(last_line + 1, 1,
         "the font has " + std::to_string(next_code) + " glyphs, and needs all 256 (0x00 to 0xff)");
  if (errors > k_max_errors)
    diag.error({path, 0, 0}, std::to_string(errors - k_max_errors) + " more errors like these");
  return errors == 0;
}

}  // namespace marquee::authoring
