/*
 * Computes the default gradient patterns, each 32 rows of 8 cells stored row by row, a cell's
 * value coming from its row and column.
 */
#include "core/presentation.h"

namespace marquee {

GradientPatternSet standard_gradient_patterns() {
  GradientPatternSet set{};
  for (int r = 0; r < 32; ++r) {
    for (int c = 0; c < 8; ++c) {
      const int i = 8 * r + c;
      set[0][i] = static_cast<uint8_t>(31 - r);
      set[1][i] = static_cast<uint8_t>(r);
      set[2][i] = static_cast<uint8_t>(c);
      set[3][i] = static_cast<uint8_t>(7 - c);
      set[4][i] = static_cast<uint8_t>(r + c);
      set[5][i] = static_cast<uint8_t>(r + 7 - c);
      set[6][i] = static_cast<uint8_t>(31 - r + c);
      set[7][i] = static_cast<uint8_t>(38 - r - c);
      // Steps out from the middle: 0 at rows 15 and 16, columns 3 and 4, and 18 in the corners.
      set[8][i] = static_cast<uint8_t>((r <= 15 ? 15 - r : r - 16) + (c <= 3 ? 3 - c : c - 4));
    }
  }
  return set;
}

}  // namespace marquee
