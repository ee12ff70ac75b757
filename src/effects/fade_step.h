// One step of a fade to black, as the text-screen fade and fade_out both
// take it.
#pragma once

#include "core/show.h"

namespace marquee {

// Reads all 256 DAC entries into PaletteScratch, lowers every component
// above 0 by one, waits for the vertical retrace and writes them back.
void fade_down_step(Show& show);

}  // namespace marquee
