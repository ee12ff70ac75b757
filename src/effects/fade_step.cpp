/*
 * Darkens the DAC's current contents by one level, so 63 calls bring even the brightest six-bit
 * component to black.
 */
#include "effects/fade_step.h"

#include "hw/operations.h"

namespace marquee {

void fade_down_step(Show& show) {
  PaletteScratch& scratch = show.data.palette_scratch;
  hw::read_dac(show.machine, 0, 256, scratch.data());
  for (uint8_t& v : scratch)
    if (v != 0) --v;
  hw::wait_retrace(show.machine);
  hw::write_dac(show.machine, 0, 256, scratch.data());
}

}  // namespace marquee
