// The tune on its own: the show's tune player on the timer tick, from the
// first note and looping, with the screen in graphics mode and nothing
// drawn, for an author who wants to hear the tune without watching the
// show reach it.
#pragma once

#include "core/presentation.h"
#include "hw/machine.h"

namespace marquee {

// Plays the tune until the host stops the run (it never ends by itself).
void run_tune_alone(hw::Machine& machine, PresentationData& data);

}  // namespace marquee
