// The scroll band: the text layer, its motion, and its compositing over the
// picture rows under it.
#pragma once

#include <cstdint>

#include "core/show.h"

namespace marquee {

inline constexpr uint16_t k_lowest_band_row = 200 - k_band_rows;  // 166

// The step the text moves by: 1..8 pixels. A stored step of 0 moves one
// pixel a frame and one above 8 moves eight, so the incoming glyph columns
// never come into view.
uint16_t effective_step(uint16_t step_pixels);

void scroll_step(Show& show);
void move_band(ScrollBand& band);
void compose_band(Show& show);
bool is_protected_colour(const ProtectedColours& protected_colours, uint8_t colour);

}  // namespace marquee
