#include "core/font_metrics.h"

namespace marquee {

uint8_t effective_font_code(uint8_t font_code) { return font_code > 7 ? 7 : font_code; }

uint16_t effective_step(uint16_t step_pixels) {
  if (step_pixels >= 8) return 8;
  return step_pixels >= 4 ? 4 : 2;
}

FontMetrics font_metrics(uint8_t font_code, uint8_t double_height, uint16_t step_pixels) {
  FontMetrics m;
  m.glyph_rows = FontRows[effective_font_code(font_code)];
  if (double_height != 0) m.glyph_rows = static_cast<uint16_t>(m.glyph_rows * 2);
  // At most 32 rows: the margin is never negative.
  m.top_margin = static_cast<uint16_t>((32 - m.glyph_rows) / 2);
  // Each row moves by whole words: the 328 bytes less the step.
  m.row_words = static_cast<uint16_t>((k_scroll_buffer_columns - effective_step(step_pixels)) / 2);
  return m;
}

}  // namespace marquee
