// The eleven picture transitions and the picture's palette and pixels.
#pragma once

#include <array>
#include <cstdint>

#include "core/show.h"

namespace marquee {

void load_picture_palette(Show& show);
// Zeroes the Picture's pixels unless the closing transition is fade_out.
void clear_picture(Picture& picture, uint8_t transition);

void copy_at_once(Show& show);
void wipe_up(Show& show);
void wipe_down(Show& show);
void wipe_left(Show& show);
void wipe_right(Show& show);
void wipe_rows_inward(Show& show);
void wipe_rows_outward(Show& show);
void wipe_columns_inward(Show& show);
void wipe_columns_outward(Show& show);
void fade_in(Show& show);
void fade_out(Show& show);

using Transition = void (*)(Show&);
inline constexpr uint8_t k_fade_out = 10;
inline constexpr std::array<Transition, 11> transition_table = {
    copy_at_once,         wipe_up,          wipe_down,         wipe_left,
    wipe_right,           wipe_rows_inward, wipe_rows_outward, wipe_columns_inward,
    wipe_columns_outward, fade_in,          fade_out};

// Runs entry `index` of transition_table. An index above 10 is taken as
// copy_at_once, so the picture still comes and goes.
void run_transition(Show& show, uint8_t index);

}  // namespace marquee
