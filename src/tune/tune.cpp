#include "tune/tune.h"

#include <algorithm>

#include "hw/operations.h"

namespace marquee {

NoteRecord note_record(const Tune& tune, uint16_t index) {
  // An index past the area reads its last record, never past the Tune.
  index = std::min<uint16_t>(index, Tune::k_max_notes - 1);
  const uint8_t* p = tune.bytes.data() + Tune::k_header_bytes + 4u * index;
  return {p[0], p[1], static_cast<uint16_t>(p[2] | (p[3] << 8))};
}

uint16_t note_frequency_hz(uint8_t octave, uint8_t semitone) {
  // Past the tables' ends the last entry stands: octave 8, B.
  octave = std::min<uint8_t>(octave, OctaveBaseFrequencies.size() - 1);
  semitone = std::min<uint8_t>(semitone, SemitoneRatios.size() - 1);
  const uint32_t product = uint32_t{OctaveBaseFrequencies[octave]} * SemitoneRatios[semitone];
  return static_cast<uint16_t>(product / 10000);
}

void start_tune(PresentationData& data) { data.tune_state.note_count = data.tune.note_count(); }

void timer_tick_handler(Show& show) {
  TuneState& s = show.data.tune_state;
  if (s.music_on == 0) {
    hw::speaker_off(show.machine);
    return;
  }
  ++s.tick_count;
  if (s.tick_count < s.sound_off_tick) return;
  hw::speaker_off(show.machine);
  if (s.tick_count < s.next_note_tick) return;
  next_note(show);
}

void next_note(Show& show) {
  TuneState& s = show.data.tune_state;
  // A note count past the note area plays the notes the area holds.
  const uint16_t count = std::min<uint16_t>(s.note_count, Tune::k_max_notes);
  ++s.note_index;
  if (static_cast<uint16_t>(s.note_index) >= count) {
    s.note_index = 0;
    if (count == 0) {
      s.note_index = -1;
      hw::speaker_off(show.machine);
      return;
    }
  }
  const NoteRecord note = note_record(show.data.tune, static_cast<uint16_t>(s.note_index));
  s.octave = note.octave;
  s.semitone = static_cast<uint8_t>((note.pitch_articulation >> 4) - 1);
  s.articulation = note.pitch_articulation & 0x0F;
  // Lengths of 12,288 and more are held at the longest note, 255 ticks.
  s.note_ticks = std::min<uint16_t>(note.length / 48, 255);
  if (s.semitone >= 12) {
    s.tick_count = 0;
    s.sound_off_tick = s.note_ticks;
    s.next_note_tick = s.note_ticks;
    hw::speaker_off(show.machine);
    return;
  }
  // Octaves past 8 play as octave 8; articulations past 10 as 10, one tick.
  const uint8_t octave = std::min<uint8_t>(s.octave, 8);
  const uint8_t articulation = std::min<uint8_t>(s.articulation, 10);
  hw::set_speaker_frequency(show.machine, note_frequency_hz(octave, s.semitone));
  hw::speaker_on(show.machine);
  s.tick_count = 0;
  s.sound_off_tick = static_cast<uint16_t>(s.note_ticks * ArticulationTenths[articulation] / 10);
  s.next_note_tick = s.note_ticks;
}

void set_music(Show& show, uint16_t value) {
  // The tick step and the music command exclude each other: the machine
  // runs the tick handler on its one thread, and a tick falling due while
  // interrupts are off here waits until they are on again.
  hw::Machine& m = show.machine;
  TuneState& s = show.data.tune_state;
  const auto v = static_cast<uint8_t>(value & 0xFF);
  m.disable_interrupts();
  if (v == 2) {
    hw::speaker_off(m);
    s.note_index = -1;
    s.music_on = 1;
  } else {
    s.music_on = v;
  }
  m.enable_interrupts();
}

}  // namespace marquee
