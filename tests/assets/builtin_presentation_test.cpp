// The built-in presentation as the embedded file holds it: every start value
// the show relies on, and the properties its picture, script, closing line
// and fonts were drawn to have.
#include "core/builtin_presentation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "core/presentation.h"
#include "core/presentation_codec.h"
#include "export/rgb_image.h"
#include "hw/rom_fonts.h"

namespace marquee {
namespace {

class BuiltinPresentation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    data_ = new PresentationData;
    std::string error;
    ASSERT_TRUE(decode_presentation(builtin_presentation_file(), *data_, error)) << error;
  }
  static void TearDownTestSuite() {
    delete data_;
    data_ = nullptr;
  }
  static const PresentationData& d() { return *data_; }
  static PresentationData* data_;
};
PresentationData* BuiltinPresentation::data_ = nullptr;

std::string hex(unsigned v) {
  char s[8];
  std::snprintf(s, sizeof s, "%02Xh", v);
  return s;
}

TEST_F(BuiltinPresentation, ShowSettingsAndCycleSlots) {
  EXPECT_EQ(d().show_settings.startup_effect, 1);
  EXPECT_EQ(d().show_settings.opening_transition, 9);
  EXPECT_EQ(d().show_settings.closing_transition, 10);
  const CycleSlotTable& s = d().cycle_slots;
  EXPECT_EQ(s.first[0], 9);
  EXPECT_EQ(s.last[0], 11);
  EXPECT_EQ(s.speed[0], 0);
  EXPECT_EQ(s.mode[0], 0);
  for (int n = 0; n < 16; ++n) {
    SCOPED_TRACE("slot " + std::to_string(n));
    EXPECT_EQ(s.counter[n], 0);
    if (n == 0) continue;
    EXPECT_EQ(s.first[n], 21);
    EXPECT_EQ(s.last[n], 21);
    EXPECT_EQ(s.speed[n], 21);
    EXPECT_EQ(s.mode[n], 2);
  }
}

TEST_F(BuiltinPresentation, SilentTune) {
  for (size_t i = 0; i < d().tune.bytes.size(); ++i)
    ASSERT_EQ(d().tune.bytes[i], 0) << "tune byte " << i;
}

TEST_F(BuiltinPresentation, BandScrollFontAndProtectedColours) {
  const ScrollBand& b = d().scroll_band;
  EXPECT_EQ(b.band_row, 95);
  EXPECT_EQ(b.band_top, 95);
  EXPECT_EQ(b.band_bottom, 96);
  EXPECT_EQ(b.band_left, 4);
  EXPECT_EQ(b.band_right, 315);
  EXPECT_EQ(b.band_motion, 4);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(d().glyph_colours[i], 44) << "glyph colour entry " << i;
  EXPECT_EQ(d().scroll_state.step_pixels, 4);
  EXPECT_EQ(d().scroll_state.row_words, 162);
  EXPECT_EQ(d().scroll_state.pixels_since_glyph, 8);
  EXPECT_EQ(d().font_state.top_margin, 8);
  EXPECT_EQ(d().font_state.font_code, 3);
  EXPECT_EQ(d().font_state.double_height, 0);
  EXPECT_EQ(d().font_state.glyph_rows, 16);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(d().protected_colours[i], 277) << "protected slot " << i;
}

TEST_F(BuiltinPresentation, GradientPatternsFollowTheirRules) {
  const struct {
    std::function<int(int r, int c)> rule;
    int largest;
  } patterns[9] = {
      {[](int r, int) { return 31 - r; }, 31},
      {[](int r, int) { return r; }, 31},
      {[](int, int c) { return c; }, 7},
      {[](int, int c) { return 7 - c; }, 7},
      {[](int r, int c) { return r + c; }, 38},
      {[](int r, int c) { return r + 7 - c; }, 38},
      {[](int r, int c) { return 31 - r + c; }, 38},
      {[](int r, int c) { return 38 - r - c; }, 38},
      {[](int r, int c) { return (r <= 15 ? 15 - r : r - 16) + (c <= 3 ? 3 - c : c - 4); }, 18},
  };
  for (int p = 0; p < 9; ++p) {
    int largest = 0;
    for (int r = 0; r < 32; ++r)
      for (int c = 0; c < 8; ++c) {
        const int seen = d().gradient_patterns[p][8 * r + c];
        ASSERT_EQ(seen, patterns[p].rule(r, c))
            << "pattern " << p << " row " << r << " column " << c;
        largest = std::max(largest, seen);
      }
    EXPECT_EQ(largest, patterns[p].largest) << "pattern " << p;
  }
}

TEST_F(BuiltinPresentation, OnlyBankZeroHoldsAFont) {
  for (int bank = 1; bank < 5; ++bank)
    for (size_t i = 0; i < k_font_bank_bytes; ++i)
      ASSERT_EQ(d().font_banks[bank][i], 0) << "bank " << bank << " byte " << i;
}

// ------------------------------------------------------------ the picture

TEST_F(BuiltinPresentation, PictureHasTwelveColoursAndABlackZero) {
  std::set<int> used(d().picture.pixels.begin(), d().picture.pixels.end());
  std::string list;
  for (int c : used) list += std::to_string(c) + " ";
  EXPECT_EQ(used.size(), 12u) << "pixel colours: " << list;
  EXPECT_EQ(d().picture.palette[0], 0);
  EXPECT_EQ(d().picture.palette[1], 0);
  EXPECT_EQ(d().picture.palette[2], 0);
  for (int i = 0; i < 768; ++i)
    ASSERT_LE(d().picture.palette[i], 63) << "palette entry " << i / 3 << " is not a DAC level";
}

// Slot 0 moves entry 9's colour to 10, 10's to 11 and 11's to 9 every frame;
// the picture shows that as flowing light only if the three colours differ
// and stand next to each other in that order in many places.
TEST_F(BuiltinPresentation, CycledColoursFlowThroughThePicture) {
  const auto& pal = d().picture.palette;
  for (int a = 9; a <= 11; ++a)
    for (int b = a + 1; b <= 11; ++b)
      EXPECT_FALSE(pal[3 * a] == pal[3 * b] && pal[3 * a + 1] == pal[3 * b + 1] &&
                   pal[3 * a + 2] == pal[3 * b + 2])
          << "entries " << a << " and " << b << " have the same colour: nothing would seem to move";
  int count[3] = {}, steps = 0;
  const auto& px = d().picture.pixels;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const int c = px[320 * y + x];
      if (c < 9 || c > 11) continue;
      ++count[c - 9];
      const int next = c == 11 ? 9 : c + 1;
      if ((x + 1 < 320 && px[320 * y + x + 1] == next) ||
          (y + 1 < 200 && px[320 * (y + 1) + x] == next))
        ++steps;
    }
  for (int k = 0; k < 3; ++k) EXPECT_GE(count[k], 300) << "pixels of colour " << 9 + k;
  EXPECT_GE(steps, 600) << "pixels followed by the next colour of the cycle";
}

double luminance(const uint8_t* rgb6) {
  double l = 0;
  const double weight[3] = {0.2126, 0.7152, 0.0722};
  for (int k = 0; k < 3; ++k) {
    const double v = hw::dac_to_8bit(rgb6[k]) / 255.0;
    l += weight[k] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
  }
  return l;
}

// The text (colour 44) must stand out from every picture colour it can be
// laid over: the band's rows 95..128, columns 4..314, at a contrast ratio of
// at least 4.5 to 1.
TEST_F(BuiltinPresentation, ScrollTextReadsOverEveryColourUnderTheBand) {
  const double text = luminance(&d().picture.palette[3 * 44]);
  std::set<int> under;
  for (int y = 95; y <= 128; ++y)
    for (int x = 4; x <= 314; ++x) under.insert(d().picture.pixels[320 * y + x]);
  for (int c : under) {
    const double bg = luminance(&d().picture.palette[3 * c]);
    const double ratio = (std::max(text, bg) + 0.05) / (std::min(text, bg) + 0.05);
    EXPECT_GE(ratio, 4.5) << "colour " << c << " under the band against the text colour 44";
  }
}

// ---------------------------------------------------------------- the water

// The scene stands on a quay at row 97; the rows below it are water that
// mirrors the scene about that row.
constexpr int k_quay_row = 97;
constexpr int k_band_last_row = 128;

bool cycled(int c) { return c >= 9 && c <= 11; }

// Calm water reads as horizontal strokes: runs along a row are long, runs
// down a column short, and a lone pixel between others reads as a speck.
// The cycled entries count as one colour here, as they run together.
TEST_F(BuiltinPresentation, WaterIsDrawnInHorizontalStrokesWithoutSpecks) {
  const auto& px = d().picture.pixels;
  auto colour = [&](int x, int y) {
    const int c = px[320 * y + x];
    return cycled(c) ? 9 : c;
  };
  int lit = 0, lone = 0;
  double across = 0, across_runs = 0, down = 0, down_runs = 0;
  for (int y = k_quay_row + 1; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const int c = colour(x, y);
      if (c == 0) continue;
      ++lit;
      const bool same_left = x > 0 && colour(x - 1, y) == c;
      const bool same_right = x < 319 && colour(x + 1, y) == c;
      lone += !same_left && !same_right;
      if (!same_left) {
        int end = x;
        while (end < 320 && colour(end, y) == c) ++end;
        across += end - x;
        ++across_runs;
      }
      if (y == k_quay_row + 1 || colour(x, y - 1) != c) {
        int end = y;
        while (end < 200 && colour(x, end) == c) ++end;
        down += end - y;
        ++down_runs;
      }
    }
  ASSERT_GT(lit, 5000) << "the water mirrors next to nothing";
  EXPECT_LE(lone, lit / 40) << lone << " of " << lit
                            << " lit water pixels stand alone in their row";
  const double mean_across = across / across_runs, mean_down = down / down_runs;
  EXPECT_GE(mean_across, 4 * mean_down)
      << "mean run " << mean_across << " pixels along a row, " << mean_down << " down a column";
}

// The sign mirrors below the band as broad strokes of its letters' warm
// colours, and its tubes' runs of 9, 10, 11 lie along the water there, so the
// chase shows in the reflection too.
TEST_F(BuiltinPresentation, SignMirrorsInItsColoursAndItsChase) {
  const auto& px = d().picture.pixels;
  int top = 200, bottom = -1, left = 320, right = -1;
  for (int y = 0; y < k_quay_row; ++y)
    for (int x = 0; x < 320; ++x)
      if (cycled(px[320 * y + x])) {
        top = std::min(top, y), bottom = std::max(bottom, y);
        left = std::min(left, x), right = std::max(right, x);
      }
  ASSERT_GE(bottom, top) << "no tubes above the quay";
  const int first = 2 * k_quay_row - bottom, last = 2 * k_quay_row - top;
  ASSERT_GT(first, k_band_last_row) << "the sign's image would lie under the scroll text";
  int warm = 0, steps = 0;
  for (int y = first; y <= last && y < 200; ++y)
    for (int x = left; x <= right; ++x) {
      const int c = px[320 * y + x];
      warm += c == 4 || c == 5 || c == 8;
      // Each tube runs one way along its top edge and the other way along
      // its bottom edge, so the next colour may stand on either side.
      const int next = c == 11 ? 9 : c + 1;
      if (cycled(c) &&
          ((x + 1 < 320 && px[320 * y + x + 1] == next) || (x > 0 && px[320 * y + x - 1] == next)))
        ++steps;
    }
  EXPECT_GE(warm, 600) << "rose, amber and white pixels in the sign's image, rows " << first << ".."
                       << last;
  EXPECT_GE(steps, 300) << "pixels beside the next colour of the cycle in the sign's image";
}

// The rows the scroll text crosses are the darkest of the water.
TEST_F(BuiltinPresentation, BandRowsAreDarkerThanTheWaterBelow) {
  const auto& pal = d().picture.palette;
  auto mean_luminance = [&](int first, int last) {
    double sum = 0;
    for (int y = first; y <= last; ++y)
      for (int x = 0; x < 320; ++x) {
        const int c = d().picture.pixels[320 * y + x];
        // A cycled pixel shows each of the three colours in turn.
        if (cycled(c))
          for (int k = 9; k <= 11; ++k) sum += luminance(&pal[3 * k]) / 3;
        else
          sum += luminance(&pal[3 * c]);
      }
    return sum / (320.0 * (last - first + 1));
  };
  const double band = mean_luminance(k_quay_row + 1, k_band_last_row);
  const double below = mean_luminance(k_band_last_row + 1, 199);
  EXPECT_LT(2 * band, below) << "mean luminance " << band << " in the band's water, " << below
                             << " below it";
}

// ------------------------------------------------------ script, closing line

TEST_F(BuiltinPresentation, ScriptIs864BytesWithOnlyItsEndMark) {
  const ScrollText& t = d().scroll_text;
  EXPECT_EQ(std::string(t.begin() + 859, t.begin() + 864), "[END]");
  for (int i = 0; i < 859; ++i) {
    ASSERT_NE(t[i], '[') << "a command or bracket at byte " << i;
    ASSERT_TRUE(t[i] >= 0x20 && t[i] < 0x7F)
        << "byte " << i << " is " << hex(t[i]) << ", not printable";
  }
  for (size_t i = 864; i < t.size(); ++i) ASSERT_EQ(t[i], 0) << "byte " << i << " after the script";
}

TEST_F(BuiltinPresentation, ClosingLineIsStoredScrambled) {
  std::string plain;
  for (uint8_t b : d().closing_line) plain += static_cast<char>(b ^ k_closing_line_key);
  for (size_t i = 0; i < plain.size(); ++i)
    ASSERT_TRUE(plain[i] >= 0x20 && plain[i] < 0x7F)
        << "unscrambled byte " << i << " is " << hex(static_cast<uint8_t>(plain[i])) << ": '"
        << plain << "'";
  EXPECT_NE(plain.find_first_not_of(' '), std::string::npos) << "the closing line is empty";
}

// ----------------------------------------------------------------- fonts

// Code page 437 leaves 0, 32 and 255 blank; every other glyph has ink.
void expect_complete(const char* name, const uint8_t* glyphs, int rows) {
  std::string wrong;
  for (int g = 0; g < 256; ++g) {
    bool ink = false;
    for (int r = 0; r < rows; ++r) ink = ink || glyphs[rows * g + r] != 0;
    const bool blank = g == 0 || g == 32 || g == 255;
    if (ink == blank) wrong += " " + hex(static_cast<unsigned>(g));
  }
  EXPECT_TRUE(wrong.empty())
      << name << ": glyphs blank where they should be drawn, or drawn where they should be "
      << "blank (0, 32, 255):" << wrong;
}

TEST_F(BuiltinPresentation, FontBankZeroIsComplete) {
  expect_complete("font bank 0", d().font_banks[0].data(), 16);
}

TEST(RomFonts, EveryFontIsComplete) {
  expect_complete("ROM 8x8", hw::rom_font_8x8(), 8);
  expect_complete("ROM 8x14", hw::rom_font_8x14(), 14);
  expect_complete("ROM 8x16", hw::rom_font_8x16(), 16);
}

}  // namespace
}  // namespace marquee
