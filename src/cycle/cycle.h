// Palette cycling: sixteen CycleSlots that rotate ranges of DAC entries, and
// the palette commands of the script.
#pragma once

#include <cstdint>

#include "core/presentation.h"
#include "hw/machine.h"

namespace marquee {

// Waits for the vertical retrace, then advances the sixteen slots in order.
void cycle_tick(hw::Machine& m, CycleSlotTable& slots);

// One step of a slot's range; every read and write is one DAC entry with
// its index selected afresh.
void rotate_up(hw::Machine& m, const CycleSlotTable& slots, int slot);
void rotate_down(hw::Machine& m, const CycleSlotTable& slots, int slot);

// Script commands Cc, Cs, Cd, Cf, Cl. A slot number outside 0..15 is
// ignored: the table has sixteen slots and nothing else may be written.
void cycle_set_all(CycleSlotTable& slots, uint16_t slot, uint16_t first, uint16_t last,
                   uint16_t mode, uint16_t speed);
void cycle_set_speed(CycleSlotTable& slots, uint16_t slot, uint16_t speed);
void cycle_set_mode(CycleSlotTable& slots, uint16_t slot, uint16_t mode);
void cycle_set_first(CycleSlotTable& slots, uint16_t slot, uint16_t first);
void cycle_set_last(CycleSlotTable& slots, uint16_t slot, uint16_t last);

// Pc: one DAC entry set to (r, g, b), each the low 8 bits of its argument.
void palette_set_colour(hw::Machine& m, uint16_t index, uint16_t r, uint16_t g, uint16_t b);
// Pr: count entries from index get their Picture colours back. A count of
// 0 writes nothing; a range past entry 255 is cut at 255.
void palette_restore(hw::Machine& m, const Picture& picture, uint16_t index, uint16_t count);

}  // namespace marquee
