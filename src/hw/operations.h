// The show's own hardware routines, each the port and memory sequence the
// card and the timer expect. Every port access of the show, and every wait,
// is one of these. Besides them the show calls on Machine only for:
//   - the BIOS services (mode set, ROM fonts, keyboard) and the DOS ones
//     (the 1Ch vector, standard output, end of program), which cost no time;
//   - the interrupt flag, around what no tick may split: a DAC index and
//     its components (a rotation's entries, the black-out of fade_in) and
//     the music command's change of the tune state;
//   - single bytes of video memory, for the pixels of a column wipe and the
//     cells of the closing line;
//   - the paced block copy into video memory, for the picture, its rows and
//     the band. It runs byte by byte at the bus's cost, so a capture during
//     it sees the copy part-way, as on the card.
#pragma once

#include <array>
#include <cstdint>

#include "hw/machine.h"

namespace marquee::hw {

using RegisterPairs = std::array<uint8_t, 10>;

// Sequencer map mask 04h, memory mode 07h; graphics mode 00h,
// miscellaneous 04h, read map 02h: plane 2 as plain memory at A000:0000.
inline constexpr RegisterPairs FontPlaneAccess = {0x02, 0x04, 0x04, 0x07, 0x05,
                                                  0x00, 0x06, 0x04, 0x04, 0x02};
// The addressing of the 80x25 colour text mode.
inline constexpr RegisterPairs TextModeAccess = {0x02, 0x03, 0x04, 0x03, 0x05,
                                                 0x10, 0x06, 0x0E, 0x04, 0x00};

inline constexpr uint32_t k_font_plane_bytes = 8192;

void write_dac(Machine& m, uint8_t first, uint16_t count, const uint8_t* triples);
void read_dac(Machine& m, uint8_t first, uint16_t count, uint8_t* triples);
inline void wait_retrace(Machine& m) { m.wait_retrace(); }
void display_off(Machine& m);
void display_on(Machine& m);
uint32_t read_bios_ticks(Machine& m);
// Tick changes that delay_units waits for: (n + 6) * 182 / 1000.
uint32_t delay_tick_changes(uint16_t n);
void delay_units(Machine& m, uint16_t n);
void speaker_on(Machine& m);
void speaker_off(Machine& m);
uint16_t speaker_divisor(uint16_t freq_hz);
void set_speaker_frequency(Machine& m, uint16_t freq_hz);
void load_register_pairs(Machine& m, const RegisterPairs& table);
void copy_from_font_plane(Machine& m, uint8_t* destination);
void copy_to_font_plane(Machine& m, const uint8_t* source);

}  // namespace marquee::hw
