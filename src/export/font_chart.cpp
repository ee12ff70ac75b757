#include "export/font_chart.h"

#include <algorithm>
#include <vector>

#include "hw/rom_fonts.h"

namespace marquee::exports {

namespace {

struct Colour {
  uint8_t r, g, b;
};
constexpr Colour k_paper{16, 16, 26};
constexpr Colour k_cell_paper{30, 30, 46};
constexpr Colour k_rule{52, 52, 76};
constexpr Colour k_ink{240, 240, 232};
constexpr Colour k_label{150, 160, 200};
constexpr Colour k_title{255, 200, 110};

constexpr int k_margin = 12;
constexpr int k_gap = 20;        // between panels
constexpr int k_row_label = 24;  // "F0" and a space
constexpr int k_cell_pad = 2;    // around each glyph
constexpr int k_scale = 2;

class Sheet {
 public:
  Sheet(int width, int height) : image_{} {
    image_.width = static_cast<uint32_t>(width);
    image_.height = static_cast<uint32_t>(height);
    image_.rgb.resize(static_cast<size_t>(width) * height * 3);
    fill(0, 0, width, height, k_paper);
  }
  void set(int x, int y, Colour c) {
    if (x < 0 || y < 0 || x >= static_cast<int>(image_.width) ||
        y >= static_cast<int>(image_.height))
      return;
    uint8_t* p = image_.rgb.data() + 3 * (static_cast<size_t>(y) * image_.width + x);
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
  }
  void fill(int x, int y, int w, int h, Colour c) {
    for (int yy = y; yy < y + h; ++yy)
      for (int xx = x; xx < x + w; ++xx) set(xx, yy, c);
  }
  void glyph(int x, int y, const uint8_t* rows, uint32_t count, Colour c) {
    for (uint32_t r = 0; r < count; ++r)
      for (int b = 0; b < 8; ++b)
        if ((rows[r] >> (7 - b)) & 1) set(x + b, y + static_cast<int>(r), c);
  }
  // Labels are set in the 8x8 ROM font itself.
  void text(int x, int y, const std::string& s, Colour c) {
    for (unsigned char ch : s) {
      glyph(x, y, hw::rom_font_8x8() + 8 * ch, 8, c);
      x += 8;
    }
  }
  RgbImage& image() { return image_; }

 private:
  RgbImage image_;
};

struct Panel {
  std::string title;
  const uint8_t* glyphs;
  uint32_t rows;

  int cell_width() const { return 8 + 2 * k_cell_pad; }
  int cell_height() const { return static_cast<int>(rows) + 2 * k_cell_pad; }
  int width() const { return k_row_label + 16 * cell_width() + 1; }
  int height() const { return 8 + 6 + 8 + 4 + 16 * cell_height() + 1; }
};

const char* k_hex = "0123456789ABCDEF";

void draw_panel(Sheet& sheet, const Panel& p, int x, int y) {
  sheet.text(x, y, p.title.substr(0, static_cast<size_t>(p.width() / 8)), k_title);
  const int grid_x = x + k_row_label, header_y = y + 14, grid_y = header_y + 12;
  for (int col = 0; col < 16; ++col)
    sheet.text(grid_x + col * p.cell_width() + k_cell_pad, header_y, std::string(1, k_hex[col]),
               k_label);
  sheet.fill(grid_x, grid_y, 16 * p.cell_width() + 1, 16 * p.cell_height() + 1, k_rule);
  for (int row = 0; row < 16; ++row) {
    const int cy = grid_y + row * p.cell_height();
    sheet.text(x, cy + (p.cell_height() - 8) / 2, std::string{k_hex[row], '0'}, k_label);
    for (int col = 0; col < 16; ++col) {
      const int cx = grid_x + col * p.cell_width();
      sheet.fill(cx + 1, cy + 1, p.cell_width() - 1, p.cell_height() - 1, k_cell_paper);
      sheet.glyph(cx + k_cell_pad, cy + k_cell_pad, p.glyphs + (16 * row + col) * p.rows, p.rows,
                  k_ink);
    }
  }
}

std::string rom_title(const hw::RomFont& f) {
  return "ROM 8x" + std::to_string(f.rows) + " (BIOS font " + std::to_string(f.selector) + ")";
}

}  // namespace

RgbImage draw_font_chart(const std::string& source, const FontBank& bank0) {
  const auto rom = hw::rom_fonts();
  const Panel panels[4] = {{rom_title(rom[0]), rom[0].glyphs, rom[0].rows},
                           {rom_title(rom[1]), rom[1].glyphs, rom[1].rows},
                           {rom_title(rom[2]), rom[2].glyphs, rom[2].rows},
                           {"Bank 0: " + source, bank0.data(), 16}};
  const int column_width = panels[0].width();
  const int top_height = std::max(panels[0].height(), panels[1].height());
  const int bottom_height = std::max(panels[2].height(), panels[3].height());
  const int heading = 8 + 10;
  Sheet sheet(2 * k_margin + 2 * column_width + k_gap,
              2 * k_margin + heading + top_height + k_gap + bottom_height);
  sheet.text(k_margin, k_margin, "Marquee fonts: 256 glyphs each, code = row + column", k_title);
  const int y0 = k_margin + heading, x1 = k_margin + column_width + k_gap;
  draw_panel(sheet, panels[0], k_margin, y0);
  draw_panel(sheet, panels[1], x1, y0);
  draw_panel(sheet, panels[2], k_margin, y0 + top_height + k_gap);
  draw_panel(sheet, panels[3], x1, y0 + top_height + k_gap);
  const RgbImage& small = sheet.image();
  return scale_nearest(small, small.width * k_scale, small.height * k_scale);
}

}  // namespace marquee::exports
