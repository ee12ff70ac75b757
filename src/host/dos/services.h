// The BIOS and DOS services as the start-up file's entries call them: the
// registers an interrupt takes and leaves, and the player's own entries.
#pragma once

#include <cstdint>

namespace marquee::dos {

struct DosRegisters {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0, ebp = 0;
  uint16_t ds = 0, es = 0;
  uint16_t flags = 0;
};

// The player's own segment, for DS and ES.
uint16_t own_segment();
// A register block with DS and ES the player's segment.
DosRegisters registers(uint32_t eax);

// The segment:offset of a far pointer as a pointer the player can follow.
const uint8_t* far_pointer(uint16_t segment, uint16_t offset);

// Writes n bytes to standard error (handle 2).
void write_error(const char* text, uint16_t n);

}  // namespace marquee::dos

extern "C" {
void dos_int10(marquee::dos::DosRegisters* r);
void dos_int16(marquee::dos::DosRegisters* r);
void dos_int21(marquee::dos::DosRegisters* r);
[[noreturn]] void dos_exit(uint32_t code);
// The 1Ch entry of the start-up file, and the step it calls.
void dos_int1c();
void dos_tick_step();
extern uint32_t dos_memory_bytes;
extern uint32_t dos_moved_bytes;
extern uint8_t dos_image_end[];
extern uint8_t dos_slot[];
}
