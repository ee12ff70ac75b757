// marquee-tool fonts: the video BIOS fonts as raw glyph tables, and a
// specimen sheet of every font a presentation can draw its text from.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "commands.h"
#include "files/atomic_file.h"
#include "export/png_image.h"
#include "hw/rom_fonts.h"

namespace marquee::tool {

namespace {

constexpr const char* k_fonts_help =
    "usage: marquee-tool fonts export DIR\n"
    "       marquee-tool fonts specimen OUT.png [FILE.mqp]\n\n"
    "  export    writes the three video BIOS fonts as raw glyph tables, one byte per\n"
    "            glyph row, bit 7 the leftmost pixel\n"
    "  specimen  draws all 256 glyphs of every font the scroll text can use\n\n"
    "'marquee-tool fonts export --help' and 'marquee-tool fonts specimen --help' say more.\n";

constexpr const char* k_export_help =
    "usage: marquee-tool fonts export DIR\n\n"
    "Writes the video BIOS fonts into DIR (made if it does not exist):\n"
    "  rom8x8.bin   2,048 bytes: the 128 glyphs of BIOS font 3 and the 128 that follow\n"
    "  rom8x14.bin  3,584 bytes: 256 glyphs of 14 rows (BIOS font 2)\n"
    "  rom8x16.bin  4,096 bytes: 256 glyphs of 16 rows (BIOS font 6, the text-mode font)\n"
    "Glyph k starts at byte k x rows; each byte is one row, bit 7 the leftmost pixel.\n"
    "All three files are written, or none. Exit codes: 0 written, 1 DIR cannot be\n"
    "written, 2 bad usage.\n";

constexpr const char* k_specimen_help =
    "usage: marquee-tool fonts specimen OUT.png [FILE.mqp]\n\n"
    "Draws all 256 glyphs of the 8x8, 8x14 and 8x16 ROM fonts and of font bank 0 of\n"
    "the presentation (the built-in one without FILE.mqp), 16 by 16 per font, with\n"
    "the character codes in hex: row label + column label. Pixels are shown twice\n"
    "their size. Exit codes: 0 written, 1 OUT.png cannot be written, 2 bad usage or\n"
    "a presentation that cannot be read.\n";

bool is_help(const std::string& a) { return a == "--help" || a == "-h"; }

struct RomFont {
  const char* file;
  const char* title;
  const uint8_t* glyphs;
  uint32_t rows;
};

std::vector<RomFont> rom_fonts() {
  return {{"rom8x8.bin", "ROM 8x8 (BIOS font 3)", hw::rom_font_8x8(), 8},
          {"rom8x14.bin", "ROM 8x14 (BIOS font 2)", hw::rom_font_8x14(), 14},
          {"rom8x16.bin", "ROM 8x16 (BIOS font 6)", hw::rom_font_8x16(), 16}};
}

int export_fonts(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir)) {
    std::fprintf(stderr, "marquee-tool: %s: cannot make a folder there (%s); give a folder you can write\n",
                 dir.c_str(), ec ? ec.message().c_str() : "a file of that name is in the way");
    return 1;
  }
  // All three go to temporary names first and are renamed only when every
  // one of them has been written.
  std::vector<std::unique_ptr<AtomicFile>> files;
  std::string error;
  for (const RomFont& f : rom_fonts()) {
    auto file = std::make_unique<AtomicFile>((std::filesystem::path(dir) / f.file).string());
    const size_t bytes = 256 * f.rows;
    if (!file->open(error) || std::fwrite(f.glyphs, 1, bytes, file->stream()) != bytes) {
      if (error.empty()) error = file->path() + ": cannot write (disk full?)";
      std::fprintf(stderr, "marquee-tool: %s\n", error.c_str());
      return 1;
    }
    files.push_back(std::move(file));
  }
  std::vector<std::string> committed;
  for (auto& file : files) {
    if (!file->commit(error)) {
      std::fprintf(stderr, "marquee-tool: %s\n", error.c_str());
      for (const std::string& p : committed) std::remove(p.c_str());
      return 1;
    }
    committed.push_back(file->path());
  }
  return 0;
}

// ------------------------------------------------------------ the specimen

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
constexpr int k_gap = 20;          // between panels
constexpr int k_row_label = 24;    // "F0" and a space
constexpr int k_cell_pad = 2;      // around each glyph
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
    if (x < 0 || y < 0 || x >= static_cast<int>(image_.width) || y >= static_cast<int>(image_.height)) return;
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
    sheet.text(grid_x + col * p.cell_width() + k_cell_pad, header_y, std::string(1, k_hex[col]), k_label);
  sheet.fill(grid_x, grid_y, 16 * p.cell_width() + 1, 16 * p.cell_height() + 1, k_rule);
  for (int row = 0; row < 16; ++row) {
    const int cy = grid_y + row * p.cell_height();
    sheet.text(x, cy + (p.cell_height() - 8) / 2, std::string{k_hex[row], '0'}, k_label);
    for (int col = 0; col < 16; ++col) {
      const int cx = grid_x + col * p.cell_width();
      sheet.fill(cx + 1, cy + 1, p.cell_width() - 1, p.cell_height() - 1, k_cell_paper);
      sheet.glyph(cx + k_cell_pad, cy + k_cell_pad, p.glyphs + (16 * row + col) * p.rows, p.rows, k_ink);
    }
  }
}

RgbImage draw_specimen(const std::string& source, const FontBank& bank0) {
  const std::vector<RomFont> rom = rom_fonts();
  const Panel panels[4] = {{rom[0].title, rom[0].glyphs, 8},
                           {rom[1].title, rom[1].glyphs, 14},
                           {rom[2].title, rom[2].glyphs, 16},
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

int specimen(const std::string& out, const std::string& input) {
  static PresentationData data;
  std::string error;
  if (!load_presentation(input, data, error)) {
    std::fprintf(stderr, "marquee-tool: %s\n", error.c_str());
    return 2;
  }
  std::string source = "built-in";
  if (!input.empty()) source = std::filesystem::path(input).filename().string();
  if (!write_png_file(out, draw_specimen(source, data.font_banks[0]), error)) {
    std::fprintf(stderr, "marquee-tool: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int fonts_command(const Args& args) {
  if (args.empty())
    return usage_error("fonts needs a command: 'marquee-tool fonts export DIR' or "
                       "'marquee-tool fonts specimen OUT.png [FILE.mqp]'");
  if (is_help(args[0])) {
    std::fputs(k_fonts_help, stdout);
    return 0;
  }
  const std::string& what = args[0];
  const Args rest(args.begin() + 1, args.end());
  for (const std::string& a : rest)
    if (is_help(a)) {
      std::fputs(what == "export" ? k_export_help : what == "specimen" ? k_specimen_help : k_fonts_help, stdout);
      return 0;
    }
  for (const std::string& a : rest) {
    if (a.empty()) return usage_error("an empty name was given; fonts needs a real file or folder name");
    if (a[0] == '-')
      return usage_error("unknown option '" + a + "'; see 'marquee-tool fonts " +
                         (what == "export" || what == "specimen" ? what + " " : "") + "--help'");
  }
  if (what == "export") {
    if (rest.size() != 1) return usage_error("fonts export needs one folder: marquee-tool fonts export DIR");
    return export_fonts(rest[0]);
  }
  if (what == "specimen") {
    if (rest.empty() || rest.size() > 2)
      return usage_error("fonts specimen needs an output image: marquee-tool fonts specimen OUT.png [FILE.mqp]");
    return specimen(rest[0], rest.size() == 2 ? rest[1] : "");
  }
  return usage_error("unknown fonts command '" + what + "'; use 'marquee-tool fonts export DIR' or " +
                     "'marquee-tool fonts specimen OUT.png [FILE.mqp]'");
}

}  // namespace marquee::tool
