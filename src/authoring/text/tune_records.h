// The Tune record as the tune player reads it: a 36-byte header with
// note_count at offset 20, then NoteRecords of four bytes (octave; pitch in
// the high and articulation in the low nibble; length in 1/48 tick, little
// endian).
#pragma once

#include <cstdint>

#include "core/presentation.h"

namespace marquee::authoring {

struct NoteFields {
  uint8_t octave = 0;
  uint8_t pitch = 0;         // 0 and 13..15 rest, 1..12 C..B
  uint8_t articulation = 0;  // 0..10: the note sounds (10 - articulation) tenths
  uint16_t length = 0;       // 1/48 tick
};

inline constexpr uint32_t k_note_count_offset = 20;
inline constexpr uint16_t k_length_units_per_tick = 48;
// The longest note the player times: note_ticks is held at 255.
inline constexpr uint32_t k_max_note_ticks = 255;

inline uint32_t note_offset(uint32_t index) { return Tune::k_header_bytes + 4 * index; }

inline NoteFields get_note(const Tune& tune, uint32_t index) {
  const uint8_t* p = tune.bytes.data() + note_offset(index);
  return {p[0], static_cast<uint8_t>(p[1] >> 4), static_cast<uint8_t>(p[1] & 0x0F),
          static_cast<uint16_t>(p[2] | (p[3] << 8))};
}

inline void put_note(Tune& tune, uint32_t index, const NoteFields& n) {
  uint8_t* p = tune.bytes.data() + note_offset(index);
  p[0] = n.octave;
  p[1] = static_cast<uint8_t>((n.pitch << 4) | (n.articulation & 0x0F));
  p[2] = static_cast<uint8_t>(n.length & 0xFF);
  p[3] = static_cast<uint8_t>(n.length >> 8);
}

inline void set_note_count(Tune& tune, uint16_t count) {
  tune.bytes[k_note_count_offset] = static_cast<uint8_t>(count & 0xFF);
  tune.bytes[k_note_count_offset + 1] = static_cast<uint8_t>(count >> 8);
}

}  // namespace marquee::authoring
