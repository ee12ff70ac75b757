// Start-up effects on the DOS text screen, and the closing line.
#pragma once

#include <array>
#include <cstdint>

#include "core/show.h"

namespace marquee {

void toggle_closing_line(ClosingLine& line);

void startup_plain(Show& show);
void fade_text_palette(Show& show);
void slide_font_right(Show& show);
void slide_font_left(Show& show);

using StartupEffect = void (*)(Show&);
inline constexpr std::array<StartupEffect, 4> startup_effect_table = {
    startup_plain, fade_text_palette, slide_font_right, slide_font_left};

// Runs entry `index` of startup_effect_table; an index above 3 is taken as
// startup_plain, so the closing line is still unscrambled exactly once.
void run_startup_effect(Show& show, uint8_t index);

// The 64 characters of the ClosingLine on text row 0, light grey on black.
void show_closing_line(Show& show);

}  // namespace marquee
