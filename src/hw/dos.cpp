/*
 * Each service is a plain read or write of DosState: nothing here calls the handler, passes output
 * on or stops the caller.
 */
#include "hw/dos.h"

namespace marquee::hw {

TickHandler dos_get_tick_vector(const DosState& dos) { return dos.tick_vector; }

void dos_set_tick_vector(DosState& dos, TickHandler handler) { dos.tick_vector = handler; }

void dos_write_char(DosState& dos, uint8_t c) { dos.standard_output.push_back(c); }

void dos_exit_program(DosState& dos, uint8_t code, uint64_t t_units) {
  dos.ended = true;
  dos.exit_code = code;
  dos.end_t_units = t_units;
}

}  // namespace marquee::hw
