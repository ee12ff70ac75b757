// The scroll band: the text layer, its motion, and its compositing over the
// picture rows under it.
#pragma once

#include <cstdint>

#include "core/font_metrics.h"
#include "core/show.h"

namespace marquee {

inline constexpr uint16_t k_lowest_band_row = 200 - k_band_rows;  // 166

void scroll_step(Show& show);
void move_band(ScrollBand& band);
void compose_band(Show& show);
bool is_protected_colour(const ProtectedColours& protected_colours, uint8_t colour);

// One frame of the show's animation, in the main loop and between the
// palette steps of fade_out: cycle_tick, scroll_step, move_band,
// compose_band.
void animation_frame(Show& show);

}  // namespace marquee
