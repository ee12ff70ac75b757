// The scroll band: the text layer, its motion, and its compositing over the
// picture rows under it.
#pragma once

#include <cstdint>

#include "core/show.h"

namespace marquee {

inline constexpr uint16_t k_lowest_band_row = 200 - k_band_rows;  // 166

// The step the text moves by: 2, 4 or 8 pixels, the steps at which a glyph
// taken in every 8 pixels lands right beside the one before it. Any other
// stored step moves by the largest of them not above it, and by 2 below 2.
uint16_t effective_step(uint16_t step_pixels);

void scroll_step(Show& show);
void move_band(ScrollBand& band);
void compose_band(Show& show);
bool is_protected_colour(const ProtectedColours& protected_colours, uint8_t colour);

// One frame of the show's animation, in the main loop and between the
// palette steps of fade_out: cycle_tick, scroll_step, move_band,
// compose_band.
void animation_frame(Show& show);

}  // namespace marquee
