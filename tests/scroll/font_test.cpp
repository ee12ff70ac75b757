// Fonts and glyphs: which table a font code draws from, where the glyph
// sits in its column, and the colour of each of its pixels.
#include "scroll/font.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rig.h"

namespace marquee::test {
namespace {

// A glyph table whose every row is set and tells its row and its glyph's
// parity apart: bits 7 and 0 always, the row in bits 5-2, the glyph's
// lowest bit in bit 1. Exactly 256 glyphs long, so a read past the end is
// a sanitizer finding.
std::vector<uint8_t> marked_table(uint32_t font_rows) {
  std::vector<uint8_t> t(256 * font_rows);
  for (uint32_t k = 0; k < 256; ++k)
    for (uint32_t f = 0; f < font_rows; ++f)
      t[k * font_rows + f] = static_cast<uint8_t>(0x81 | (f << 2) | ((k & 1) << 1));
  return t;
}

// Colours that tell every table row apart; none is 0 but the last entry's.
void mark_colours(PresentationData& d) {
  for (int i = 0; i < 256; ++i) d.glyph_colours[i] = static_cast<uint8_t>(i + 1);
}

// Expects font row f of glyph k on column rows first + f (first + 2f and
// first + 2f + 1 doubled), cut off after row 32, coloured from table row
// (column row - 1), and every other row blank.
void expect_glyph(const PresentationData& d, const uint8_t* table, uint32_t font_rows, uint8_t k,
                  uint32_t first_row, bool twice) {
  const uint32_t drawn = twice ? 2 * font_rows : font_rows;
  for (uint32_t y = 0; y < 34; ++y) {
    const bool in_glyph = y >= first_row && y < first_row + drawn && y <= 32;
    for (uint32_t x = 0; x < 8; ++x) {
      uint8_t want = 0;
      if (in_glyph) {
        const uint32_t f = twice ? (y - first_row) / 2 : y - first_row;
        const uint8_t bits = table[k * font_rows + f];
        if (bits & (0x80 >> x)) want = d.glyph_colours[8 * (y - 1) + x];
      }
      const uint8_t seen = d.glyph_column[8 * y + x];
      ASSERT_EQ(+seen, +want) << "glyph " << +k << ", column row " << y << ", pixel " << x;
    }
  }
}

TEST(Glyphs, EveryFontCodeWithAndWithoutDoubleHeight) {
  struct Case {
    uint8_t font_code, double_height;
    uint16_t glyph_rows, top_margin;
    uint32_t first_row, last_row;
    uint8_t rom_selector;  // 0: font bank 0
    uint32_t font_rows;
  };
  const Case cases[] = {
      {0, 0, 8, 12, 13, 20, 3, 8},
      {0, 1, 16, 8, 9, 24, 3, 8},
      {1, 0, 14, 9, 10, 23, 2, 14},
      {1, 1, 28, 2, 3, 30, 2, 14},
      {2, 0, 16, 8, 9, 24, 6, 16},
      {2, 1, 32, 0, 1, 32, 6, 16},
      {3, 0, 16, 8, 9, 24, 0, 16},
      {3, 1, 32, 0, 1, 32, 0, 16},
      {4, 0, 16, 8, 9, 24, 6, 16},
      {5, 1, 32, 0, 1, 32, 6, 16},
      {6, 0, 16, 8, 9, 24, 6, 16},
      {7, 1, 32, 0, 1, 32, 6, 16},
      // A font code above 7 draws like 7.
      {8, 0, 16, 8, 9, 24, 6, 16},
      {255, 1, 32, 0, 1, 32, 6, 16},
      {200, 7, 32, 0, 1, 32, 6, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("font code " + std::to_string(c.font_code) + ", double height " +
                 std::to_string(c.double_height));
    auto rig = make_rig();
    PresentationData& d = rig->data;
    d.font_state.font_code = c.font_code;
    d.font_state.double_height = c.double_height;
    update_font_metrics(rig->show);
    EXPECT_EQ(d.font_state.glyph_rows, c.glyph_rows);
    EXPECT_EQ(d.font_state.top_margin, c.top_margin);
    EXPECT_EQ(c.top_margin + 1u, c.first_row);
    EXPECT_EQ(uint32_t{c.top_margin} + c.glyph_rows, c.last_row);
    const uint8_t* source =
        c.rom_selector != 0 ? rig->machine.get_rom_font(c.rom_selector) : d.font_banks[0].data();
    EXPECT_EQ(d.font_state.font_glyphs, source) << "glyph table";
    // Placement, drawn from a table of the font's size whose rows are all
    // set: the ROM fonts' own glyphs may be blank.
    const std::vector<uint8_t> table = marked_table(c.font_rows);
    d.font_state.font_glyphs = table.data();
    mark_colours(d);
    for (uint8_t k : {uint8_t{0x41}, uint8_t{0xFF}}) {
      render_glyph_column(d, k);
      expect_glyph(d, table.data(), c.font_rows, k, c.first_row, c.double_height != 0);
    }
  }
}

TEST(Glyphs, TopMarginsFromTv) {
  struct Case {
    const char* script;
    uint32_t font_rows;
    uint32_t first_row;  // column row of font row 0
    bool twice;
  };
  const Case cases[] = {
      // An odd margin with double height: font row 0 on rows 4 and 5.
      {"[Tf,0][Td,1][Tv,3]A", 8, 4, true},
      {"[Tv,0]A", 16, 1, false},
      // Past row 32 the glyph is cut off.
      {"[Tv,20]A", 16, 21, false},
      {"[Tv,31]A", 16, 32, false},
      {"[Td,1][Tv,5]A", 16, 6, true},
      {"[Tv,32]A", 16, 33, false},
      {"[Tv,9999]A", 16, 10000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    auto rig = make_rig();
    rig->set_script(c.script);
    ASSERT_EQ(rig->next_shown(), 'A');
    const std::vector<uint8_t> table = marked_table(c.font_rows);
    rig->data.font_state.font_glyphs = table.data();
    mark_colours(rig->data);
    render_glyph_column(rig->data, 'A');
    expect_glyph(rig->data, table.data(), c.font_rows, 'A', c.first_row, c.twice);
  }
}

// Entry of gradient pattern p at row r, column c: a ramp index.
int pattern_entry(int p, int r, int c) {
  switch (p) {
    case 0: return 31 - r;
    case 1: return r;
    case 2: return c;
    case 3: return 7 - c;
    case 4: return r + c;
    case 5: return r + 7 - c;
    case 6: return 31 - r + c;
    case 7: return 38 - r - c;
    default: return (r <= 15 ? 15 - r : r - 16) + (c <= 3 ? 3 - c : c - 4);
  }
}

TEST(Gradients, TiRunsTheRampThroughEachPattern) {
  const int sizes[] = {32, 32, 8, 8, 38, 38, 38, 38, 18};
  for (int p = 0; p <= 9; ++p) {
    SCOPED_TRACE("pattern " + std::to_string(p));
    const int as = p > 8 ? 8 : p;  // a pattern above 8 is taken as 8
    auto rig = make_rig();
    PresentationData& d = rig->data;
    d.palette_scratch.fill(0xEE);
    rig->set_script("[Ti," + std::to_string(p) + ",10]A");
    ASSERT_EQ(rig->next_shown(), 'A');
    for (int i = 0; i <= sizes[as]; ++i) EXPECT_EQ(d.palette_scratch[i], 10 + i) << "ramp " << i;
    EXPECT_EQ(d.palette_scratch[sizes[as] + 1], 0xEE) << "ramp past the size";
    for (int r = 0; r < 32; ++r)
      for (int c = 0; c < 8; ++c)
        ASSERT_EQ(d.glyph_colours[8 * r + c], 10 + pattern_entry(as, r, c))
            << "row " << r << ", column " << c;
    // A solid glyph of font bank 0 on column rows 9..24 takes table rows
    // 8..23.
    render_glyph_column(d, 'A');
    for (int y = 0; y < 34; ++y)
      for (int x = 0; x < 8; ++x) {
        const int want = y >= 9 && y <= 24 ? 10 + pattern_entry(as, y - 1, x) : 0;
        ASSERT_EQ(+d.glyph_column[8 * y + x], want) << "column row " << y << ", pixel " << x;
      }
  }
}

TEST(Gradients, TiWrapsPast255) {
  auto rig = make_rig();
  rig->data.palette_scratch.fill(0xEE);
  rig->set_script("[Ti,4,250]A");
  ASSERT_EQ(rig->next_shown(), 'A');
  for (int i = 0; i <= 38; ++i)
    EXPECT_EQ(rig->data.palette_scratch[i], i <= 5 ? 250 + i : i - 6) << "ramp " << i;
  EXPECT_EQ(rig->data.palette_scratch[39], 0xEE);
}

TEST(Gradients, TgReadsSizeColoursAndLeavesTheLastEntry) {
  struct Case {
    int pattern;
    int colours;
  };
  for (const Case c : {Case{0, 32}, Case{2, 8}, Case{4, 38}, Case{8, 18}, Case{9, 18}}) {
    SCOPED_TRACE("pattern " + std::to_string(c.pattern));
    auto rig = make_rig();
    PresentationData& d = rig->data;
    d.palette_scratch.fill(0xEE);
    std::string script = "[Tg," + std::to_string(c.pattern);
    for (int i = 0; i < c.colours; ++i) script += "," + std::to_string(100 + i);
    rig->set_script(script + "]B");
    ASSERT_EQ(rig->next_shown(), 'B') << "exactly " << c.colours << " colours read";
    for (int i = 0; i < c.colours; ++i) EXPECT_EQ(d.palette_scratch[i], 100 + i) << "ramp " << i;
    EXPECT_EQ(d.palette_scratch[c.colours], 0xEE) << "ramp entry " << c.colours << " kept";
  }
  // Pattern 8 uses entry 18 only at the four corners of the glyph area.
  auto rig = make_rig();
  rig->data.palette_scratch.fill(0xEE);
  std::string script = "[Tg,8";
  for (int i = 0; i < 18; ++i) script += "," + std::to_string(100 + i);
  rig->set_script(script + "]B");
  ASSERT_EQ(rig->next_shown(), 'B');
  for (int i : {0, 7, 8 * 31, 8 * 31 + 7}) EXPECT_EQ(rig->data.glyph_colours[i], 0xEE) << i;
  EXPECT_EQ(rig->data.glyph_colours[8 * 15 + 3], 100);
}

TEST(Gradients, TcColoursEverySetPixelAlike) {
  struct Case {
    const char* script;
    uint8_t colour;
  };
  for (const Case c : {Case{"[Tc,77]C", 77}, Case{"[Ti,0,5][Tc,300]C", 44}, Case{"[Tc,0]C", 0}}) {
    SCOPED_TRACE(c.script);
    auto rig = make_rig();
    // A checkered C in font bank 0.
    for (int f = 0; f < 16; ++f) rig->data.font_banks[0][16 * 'C' + f] = f % 2 ? 0x55 : 0xAA;
    rig->set_script(c.script);
    ASSERT_EQ(rig->next_shown(), 'C');
    render_glyph_column(rig->data, 'C');
    for (int y = 9; y <= 24; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool set = ((y - 9) % 2 ? 0x55 : 0xAA) & (0x80 >> x);
        ASSERT_EQ(+rig->data.glyph_column[8 * y + x], set ? c.colour : 0)
            << "column row " << y << ", pixel " << x;
      }
  }
}

}  // namespace
}  // namespace marquee::test
