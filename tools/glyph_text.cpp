#include "glyph_text.h"

#include <fstream>
#include <sstream>

namespace marquee::tools {

bool read_text_file(const std::string& path, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open";
    return false;
  }
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

bool parse_glyph_text(const std::string& path, const std::string& text, int rows,
                      std::vector<uint8_t>& out, std::string& error) {
  out.assign(static_cast<size_t>(256 * rows), 0);
  std::istringstream in(text);
  std::string line;
  int line_no = 0, glyph = -1, row = rows, next_code = 0;
  auto fail = [&](const std::string& what) {
    error = path + ":" + std::to_string(line_no) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line.rfind("glyph ", 0) == 0) {
      if (row != rows)
        return fail("glyph " + std::to_string(glyph) + " has only " + std::to_string(row) +
                    " rows, needs " + std::to_string(rows));
      const int code = static_cast<int>(std::strtol(line.c_str() + 6, nullptr, 0));
      if (code != next_code)
        return fail("expected glyph " + std::to_string(next_code) + ", found '" + line +
                    "'; glyphs must come in code order 0..255");
      glyph = code;
      row = 0;
      ++next_code;
      continue;
    }
    if (glyph < 0) return fail("pixel row before the first 'glyph 0xNN' label");
    if (row == rows)
      return fail("glyph " + std::to_string(glyph) + " has more than " + std::to_string(rows) +
                  " rows");
    if (line.size() != 8) return fail("a pixel row needs exactly 8 characters of '#' and '.'");
    uint8_t bits = 0;
    for (int x = 0; x < 8; ++x) {
      if (line[x] == '#')
        bits |= static_cast<uint8_t>(0x80 >> x);
      else if (line[x] != '.')
        return fail("unexpected character in a pixel row; use '#' and '.'");
    }
    out[static_cast<size_t>(glyph * rows + row)] = bits;
    ++row;
  }
  if (row != rows) {
    ++line_no;
    return fail("last glyph is incomplete");
  }
  if (next_code != 256) {
    ++line_no;
    return fail("the font has " + std::to_string(next_code) + " glyphs, needs 256");
  }
  return true;
}

}  // namespace marquee::tools
