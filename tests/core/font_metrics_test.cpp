// The font's metrics from the stored font code, double height and step,
// out-of-range values included: a code past 7 draws like 7, a step that is
// not 2, 4 or 8 moves by the one below it, and the margin centres the glyph
// in the band's 32 rows.
#include "core/font_metrics.h"

#include <gtest/gtest.h>

namespace marquee {
namespace {

TEST(FontMetrics, EachFontCodeHeightAndStep) {
  const struct {
    uint8_t font_code, double_height;
    uint16_t step_pixels;
    FontMetrics want;
  } cases[] = {
      {0, 0, 4, {8, 12, 162}},     {1, 0, 4, {14, 9, 162}},   {2, 0, 4, {16, 8, 162}},
      {3, 0, 4, {16, 8, 162}},     {7, 0, 4, {16, 8, 162}},   {0, 1, 4, {16, 8, 162}},
      {1, 1, 4, {28, 2, 162}},     {3, 1, 4, {32, 0, 162}},   {8, 0, 4, {16, 8, 162}},
      {255, 1, 4, {32, 0, 162}},   {0, 255, 4, {16, 8, 162}}, {3, 0, 0, {16, 8, 163}},
      {3, 0, 1, {16, 8, 163}},     {3, 0, 2, {16, 8, 163}},   {3, 0, 3, {16, 8, 163}},
      {3, 0, 7, {16, 8, 162}},     {3, 0, 8, {16, 8, 160}},   {3, 0, 9, {16, 8, 160}},
      {3, 0, 65535, {16, 8, 160}},
  };
  for (const auto& c : cases) {
    const FontMetrics m = font_metrics(c.font_code, c.double_height, c.step_pixels);
    const std::string what = "font code " + std::to_string(c.font_code) + ", double height " +
                             std::to_string(c.double_height) + ", step " +
                             std::to_string(c.step_pixels);
    EXPECT_EQ(m.glyph_rows, c.want.glyph_rows) << what;
    EXPECT_EQ(m.top_margin, c.want.top_margin) << what;
    EXPECT_EQ(m.row_words, c.want.row_words) << what;
  }
}

TEST(FontMetrics, TheGlyphAlwaysFitsTheBand) {
  for (int code = 0; code < 256; ++code) {
    for (const int height : {0, 1, 200}) {
      const FontMetrics m =
          font_metrics(static_cast<uint8_t>(code), static_cast<uint8_t>(height), 4);
      EXPECT_LE(m.top_margin * 2u + m.glyph_rows, 32u) << "font code " << code;
      EXPECT_GE(m.glyph_rows, 8u) << "font code " << code;
    }
  }
}

}  // namespace
}  // namespace marquee
