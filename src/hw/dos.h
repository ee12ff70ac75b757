// The DOS services the show uses, and what DOS keeps of them.
//
//   service             what it does here
//   int 21h AH=25h      set interrupt vector: the show puts its handler on
//                       1Ch, the user timer tick that int 08h calls each tick
//   int 21h AH=35h      get interrupt vector: the 1Ch handler in place, which
//                       the show keeps to put back at its end
//   int 21h AH=02h      write the character in DL to standard output
//   int 21h AH=4Ch      end the program with the exit code in AL
//
// DosState is DOS's share of the machine; the functions beside it are its
// services and change only it. None of them takes bus time.
#pragma once

#include <cstdint>
#include <vector>

namespace marquee::hw {

// A timer-tick (1Ch) handler: on the PC a segment:offset pair.
struct TickHandler {
  void (*fn)(void* context) = nullptr;
  void* context = nullptr;
  bool operator==(const TickHandler&) const = default;
};

struct DosState {
  // The 1Ch vector; empty at power-on, when the tick runs no handler.
  TickHandler tick_vector{};
  // Every byte written to standard output, in order, for the host to pass on.
  std::vector<uint8_t> standard_output;
  // Set by int 21h AH=4Ch, with its exit code and the time of the call.
  bool ended = false;
  uint8_t exit_code = 0;
  uint64_t end_t_units = 0;
};

// int 21h AH=35h and AH=25h for vector 1Ch.
TickHandler dos_get_tick_vector(const DosState& dos);
void dos_set_tick_vector(DosState& dos, TickHandler handler);
// int 21h AH=02h.
void dos_write_char(DosState& dos, uint8_t c);
// int 21h AH=4Ch, called at t_units.
void dos_exit_program(DosState& dos, uint8_t code, uint64_t t_units);

}  // namespace marquee::hw
