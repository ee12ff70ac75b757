// The scroll band: glyphs taken in every 8 pixels, the band's motion, and
// the text laid over the picture on the screen.
#include "scroll/band.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rig.h"
#include "scroll/font.h"

namespace marquee::test {
namespace {

// "[Tc,1]A[Tc,2]A...": glyph n is a solid block of colour n, so where each
// glyph lies can be read off one band row.
std::string numbered_glyphs(int count) {
  std::string s;
  for (int n = 1; n <= count; ++n) s += "[Tc," + std::to_string(n) + "]A";
  return s + "[END]";
}

TEST(Scrolling, AGlyphEvery8PixelsSideBySide) {
  struct Case {
    const char* prefix;    // a command at the start of the script
    uint16_t stored_step;  // step_pixels before the first frame
    uint16_t step;         // pixels the text moves a frame
    uint16_t row_words;
  };
  const Case cases[] = {
      {"[Ts,0]", 4, 2, 163},
      {"[Ts,1]", 4, 4, 162},
      {"[Ts,2]", 4, 8, 160},
      {"", 4, 4, 162},
      // Steps a file may hold: the largest of 2, 4, 8 not above it, 2 below.
      {"", 0, 2, 163},
      {"", 1, 2, 163},
      {"", 3, 2, 163},
      {"", 5, 4, 162},
      {"", 7, 4, 162},
      {"", 8, 8, 160},
      {"", 9, 8, 160},
      {"", 100, 8, 160},
      {"", 65535, 8, 160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("script starts \"") + c.prefix + "\", stored step " +
                 std::to_string(c.stored_step));
    auto rig = make_rig();
    PresentationData& d = rig->data;
    d.scroll_state.step_pixels = c.stored_step;
    update_font_metrics(rig->show);
    rig->set_script(std::string(c.prefix) + numbered_glyphs(60));
    const int frames_per_glyph = 8 / c.step;
    int taken = 0;
    for (int frame = 1; frame <= 48 * frames_per_glyph; ++frame) {
      const int16_t before = d.read_index;
      rig->frame();
      const bool took_glyph = d.read_index != before;
      ASSERT_EQ(took_glyph, (frame - 1) % frames_per_glyph == 0) << "frame " << frame;
      if (took_glyph) ++taken;
      if (frame == 1) {
        EXPECT_EQ(d.scroll_state.row_words, c.row_words);
      }
      // Glyph n entered at frame 1 + (n - 1) * frames_per_glyph at column
      // 320 - step, and has moved step pixels a frame since, so it starts
      // at column 320 - step * frame + 8 * (n - 1): each glyph right after
      // the one before, and the newest at 320 - step after its frame.
      for (int x = 0; x < 320; ++x) {
        const int n = (x - 320 + c.step * frame) / 8 + 1;
        const bool lit = x - 320 + c.step * frame >= 0 && n <= taken;
        const uint8_t want = lit ? static_cast<uint8_t>(n) : 0;
        for (int y : {0, 8, 9, 24, 25, 33}) {
          const uint8_t expect_here = y >= 9 && y <= 24 ? want : 0;
          ASSERT_EQ(+d.scroll_buffer[k_scroll_buffer_columns * y + x], +expect_here)
              << "frame " << frame << ", band row " << y << ", column " << x;
        }
      }
    }
  }
}

TEST(Scrolling, TheEndShowsASpaceAndTheScriptStartsOver) {
  auto rig = make_rig();
  PresentationData& d = rig->data;
  rig->set_script("[Ts,2][Tc,1]A[Tc,2]B[END]");
  const struct {
    uint8_t colour;  // of the glyph taken in, 0 for the space
    int16_t read_index;
  } frames[] = {{1, 12}, {2, 19}, {0, -1}, {1, 12}, {2, 19}, {0, -1}};
  for (int f = 0; f < 6; ++f) {
    d.glyph_colours.fill(99);  // the commands before the glyph put theirs back
    rig->frame();
    EXPECT_EQ(d.read_index, frames[f].read_index) << "frame " << f + 1;
    for (int y = 9; y <= 24; ++y)
      ASSERT_EQ(+d.glyph_column[8 * y], +frames[f].colour) << "frame " << f + 1 << ", row " << y;
  }
}

TEST(BandMotion, BetweenTheTurningRowsWithARestAtEachEnd) {
  struct Case {
    const char* name;
    ScrollBand band;
    std::vector<uint16_t> rows;  // band_row after each frame
  };
  const Case cases[] = {
      {"50..60 from 55 down",
       {55, 50, 60, 4, 315, 0},
       {56, 57, 58, 59, 59, 58, 57, 56, 55, 54, 53, 52, 51, 51, 52, 53}},
      {"50..60 from 55 up", {55, 50, 60, 4, 315, 1}, {54, 53, 52, 51, 51, 52}},
      {"the start values, still", {95, 95, 96, 4, 315, 4}, {95, 95, 95}},
      {"the start values set moving", {95, 95, 96, 4, 315, 0}, {95, 95, 95, 95}},
      {"below the range, moving down", {70, 50, 60, 4, 315, 0}, {70, 69, 68}},
      {"above the range, moving up", {10, 50, 60, 4, 315, 2}, {10, 11, 12}},
      // Beyond the limits: no wrap past row 0 or 65535.
      {"row 0 moving up", {0, 0, 60, 4, 315, 1}, {0, 1, 2}},
      {"row 65535 moving down", {65535, 50, 0, 4, 315, 0}, {65535, 65534, 65533}},
      {"bottom above 167", {165, 50, 170, 4, 315, 0}, {166, 167, 168, 169, 169, 168}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScrollBand band = c.band;
    for (size_t f = 0; f < c.rows.size(); ++f) {
      move_band(band);
      ASSERT_EQ(band.band_row, c.rows[f]) << "frame " << f + 1;
    }
  }
  // Turning every frame in place: 0 and 1 alternate.
  ScrollBand band{95, 95, 96, 4, 315, 0};
  for (int want : {1, 0, 1, 0}) {
    move_band(band);
    EXPECT_EQ(band.band_motion, want);
  }
}

// The screen after compose_band, over a picture of colour 200 with a
// column of colour 7 every 10 pixels, under a text layer with a gap of
// colour 0 every 5 pixels.
TEST(Compose, TextOverThePictureInsideTheBandOnly) {
  struct Case {
    const char* name;
    uint16_t band_row, band_left, band_right;
    uint16_t protect;    // one protected slot; 277 protects nothing
    uint32_t drawn_row;  // screen row of band row 0
    int first, last;     // columns where text shows, first > last for none
  };
  const Case cases[] = {
      {"start window", 95, 4, 315, 277, 95, 4, 314},
      {"full width", 95, 0, 320, 277, 95, 0, 319},
      {"colour 7 protected", 95, 0, 320, 7, 95, 0, 319},
      {"263 matches no colour", 95, 0, 320, 263, 95, 0, 319},
      {"left past right", 95, 100, 50, 277, 95, 1, 0},
      {"right past 320", 95, 0, 1000, 277, 95, 0, 319},
      {"left past 320", 95, 400, 500, 277, 95, 1, 0},
      {"one column", 95, 319, 320, 7, 95, 319, 319},
      {"top of the screen", 0, 0, 320, 277, 0, 0, 319},
      {"lowest row", 166, 0, 320, 277, 166, 0, 319},
      {"row 180 drawn at 166", 180, 0, 320, 277, 166, 0, 319},
      {"row 65535 drawn at 166", 65535, 0, 320, 7, 166, 0, 319},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rig = make_rig();
    PresentationData& d = rig->data;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; x += 10) d.picture.pixels[320 * y + x + 3] = 7;
    for (int y = 1; y < 33; ++y)
      for (int x = 0; x < k_scroll_buffer_columns; ++x)
        d.scroll_buffer[k_scroll_buffer_columns * y + x] = static_cast<uint8_t>(x % 5);
    d.scroll_band.band_row = c.band_row;
    d.scroll_band.band_left = c.band_left;
    d.scroll_band.band_right = c.band_right;
    d.protected_colours[3] = c.protect;
    auto& screen = rig->machine.untracked_vga().memory;
    std::fill_n(screen.begin(), 64000, uint8_t{0xEE});
    compose_band(rig->show);
    EXPECT_EQ(d.scroll_band.band_row, c.band_row) << "the stored row is left as it was";
    for (uint32_t y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const uint8_t seen = screen[320 * y + x];
        if (y < c.drawn_row || y >= c.drawn_row + k_band_rows) {
          ASSERT_EQ(+seen, 0xEE) << "screen row " << y << " outside the band, column " << x;
          continue;
        }
        const uint32_t r = y - c.drawn_row;
        const uint8_t picture = d.picture.pixels[320 * y + x];
        const uint8_t text = d.scroll_buffer[k_scroll_buffer_columns * r + x];
        const bool inside = x >= c.first && x <= c.last;
        const bool protected_here = picture == c.protect;
        const uint8_t want = inside && text != 0 && !protected_here ? text : picture;
        ASSERT_EQ(+seen, +want) << "screen row " << y << ", column " << x << " (picture "
                                << +picture << ", text " << +text << ")";
      }
    }
  }
}

// Text and picture of every byte value, in runs of empty and full text of
// every length, with the band's edges off the eight-pixel steps: each
// pixel is the text's where the text is not 0 and the picture's colour is
// not protected, with high colours protected (and none) as well as low.
TEST(Compose, EveryColourOfTextAndPicture) {
  struct Case {
    const char* name;
    uint16_t left, right;
    std::vector<uint16_t> protect;
  };
  const Case cases[] = {
      {"nothing protected", 0, 320, {}},
      {"high colours protected", 3, 317, {128, 129, 130, 131, 132, 133, 134, 135}},
      {"0, 127, 128 and 255 protected", 1, 319, {0, 127, 128, 255}},
      {"odd edges", 13, 202, {7, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rig = make_rig();
    PresentationData& d = rig->data;
    uint32_t seed = 12345;
    auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return static_cast<uint8_t>(seed >> 16);
    };
    for (uint8_t& p : d.picture.pixels) p = next();
    for (int y = 0; y < k_band_rows; ++y) {
      // Runs of 1..20 pixels, empty or of any colour (0x80 and 0xFF too).
      int x = 0;
      while (x < k_scroll_buffer_columns) {
        const int run = 1 + next() % 20;
        const bool empty = next() & 1;
        for (int i = 0; i < run && x < k_scroll_buffer_columns; ++i, ++x)
          d.scroll_buffer[k_scroll_buffer_columns * y + x] = empty ? 0 : next();
      }
    }
    d.scroll_band.band_row = 40;
    d.scroll_band.band_left = c.left;
    d.scroll_band.band_right = c.right;
    d.protected_colours = filled<uint16_t, 8>(k_nothing_protected);
    for (size_t i = 0; i < c.protect.size(); ++i) d.protected_colours[i] = c.protect[i];
    compose_band(rig->show);
    const auto& screen = rig->machine.untracked_vga().memory;
    for (int r = 0; r < k_band_rows; ++r)
      for (int x = 0; x < 320; ++x) {
        const uint8_t picture = d.picture.pixels[320 * (40 + r) + x];
        const uint8_t text = d.scroll_buffer[k_scroll_buffer_columns * r + x];
        const bool inside = x >= c.left && x < c.right;
        const uint8_t want =
            inside && text != 0 && !is_protected_colour(d.protected_colours, picture) ? text
                                                                                      : picture;
        ASSERT_EQ(+screen[320 * (40 + r) + x], +want)
            << "band row " << r << ", column " << x << " (picture " << +picture << ", text "
            << +text << ")";
      }
  }
}

TEST(Compose, ProtectedSlotsMatchAs16BitValues) {
  ProtectedColours p = filled<uint16_t, 8>(k_nothing_protected);
  for (int colour = 0; colour < 256; ++colour)
    ASSERT_FALSE(is_protected_colour(p, static_cast<uint8_t>(colour))) << colour;
  p[0] = 0;
  p[7] = 255;
  p[4] = 256 + 9;
  EXPECT_TRUE(is_protected_colour(p, 0));
  EXPECT_TRUE(is_protected_colour(p, 255));
  EXPECT_FALSE(is_protected_colour(p, 9));
}

}  // namespace
}  // namespace marquee::test
