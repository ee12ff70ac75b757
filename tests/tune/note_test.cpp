// Note records and their frequencies.
#include <gtest/gtest.h>

#include "hw/operations.h"
#include "tune/tune.h"

namespace marquee {
namespace {

// Both results are cut down to whole numbers, not rounded: 1,193,180 / 440 is 2711.8 and gives
// divisor 2711. Octave 255 with semitone 200 is held to 8 and 11, so it matches the highest B.
TEST(NoteFrequency, IsTheOctavesCTimesTheSemitoneRatio) {
  const struct {
    uint8_t octave, semitone;
    uint16_t freq_hz, divisor;
  } cases[] = {
      {3, 9, 440, 2711},   // A above middle C
      {0, 0, 33, 36156},   // the lowest C
      {8, 11, 15803, 75},  // the highest B
      {4, 9, 879, 1357},   // 523 * 16817 / 10000 = 879.5: the quotient, not 880
      {9, 9, 14079, 84},   // octaves past 8 play as 8
      {255, 200, 15803, 75},
  };
  for (const auto& c : cases) {
    const uint16_t f = note_frequency_hz(c.octave, c.semitone);
    EXPECT_EQ(f, c.freq_hz) << "octave " << int{c.octave} << " semitone " << int{c.semitone};
    EXPECT_EQ(hw::speaker_divisor(f), c.divisor) << f << " Hz";
  }
}

// Records follow the header, four bytes each, with the length's low byte first: E0 01 is 0x01E0,
// or 480, and FF 2F is 0x2FFF, or 12,287.
TEST(NoteRecord, ReadsFourBytesLittleEndianAndNeverPastTheTune) {
  Tune tune;
  uint8_t* first = tune.bytes.data() + Tune::k_header_bytes;
  first[0] = 4;
  first[1] = 0xA3;
  first[2] = 0xE0;
  first[3] = 0x01;
  uint8_t* last = tune.bytes.data() + Tune::k_bytes - 4;  // record 2,490
  last[0] = 8;
  last[1] = 0xC0;
  last[2] = 0xFF;
  last[3] = 0x2F;
  const NoteRecord a = note_record(tune, 0);
  EXPECT_EQ(a.octave, 4);
  EXPECT_EQ(a.pitch_articulation, 0xA3);
  EXPECT_EQ(a.length, 480);
  // 2,490 is the last record that fits; 2,491 and 65,535 must return that same record instead of
  // reading beyond the array.
  for (uint16_t index : {uint16_t{2490}, uint16_t{2491}, uint16_t{65535}}) {
    const NoteRecord b = note_record(tune, index);
    EXPECT_EQ(b.octave, 8) << "record " << index;
    EXPECT_EQ(b.length, 12287) << "record " << index;
  }
}

}  // namespace
}  // namespace marquee
