// The program: start-up effect, picture, main loop until a key, closing
// transition, back to the text screen with the closing line.
#pragma once

#include "core/presentation.h"
#include "hw/machine.h"

namespace marquee {

// Runs the whole show on the machine and ends the program with exit code 0.
void run_show(hw::Machine& machine, PresentationData& data);

}  // namespace marquee
