// The tune player: notes and rests on the PC speaker, one step per timer
// tick, looping while the music is on.
#pragma once

#include <array>
#include <cstdint>

#include "core/show.h"

namespace marquee {

inline constexpr std::array<uint16_t, 9> OctaveBaseFrequencies = {33,   65,   131,  262, 523,
                                                                  1047, 2093, 4186, 8372};
inline constexpr std::array<uint16_t, 12> SemitoneRatios = {
    10000, 10594, 11224, 11892, 12599, 13348, 14142, 14983, 15874, 16817, 17817, 18877};
inline constexpr std::array<uint8_t, 11> ArticulationTenths = {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};

struct NoteRecord {
  uint8_t octave;
  uint8_t pitch_articulation;  // pitch in bits 7-4, articulation in bits 3-0
  uint16_t length;             // in 1/48 of a timer tick
};

// Record `index` of the note area, 0..2490.
NoteRecord note_record(const Tune& tune, uint16_t index);
// The frequency of a note, octave 0..8 and semitone 0..11 above its C;
// larger values count as the largest.
uint16_t note_frequency_hz(uint8_t octave, uint8_t semitone);

void start_tune(PresentationData& data);
// One step of the player, run from the timer tick.
void timer_tick_handler(Show& show);
void next_note(Show& show);
// The music command: 0 off, 2 back to the first note, anything else on.
void set_music(Show& show, uint16_t value);

}  // namespace marquee
