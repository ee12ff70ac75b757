// Port-level behaviour of the VGA, the timer and the show's hardware
// routines.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "hw/machine.h"
#include "hw/operations.h"
#include "hw/rom_fonts.h"

namespace marquee::hw {
namespace {

TEST(Dac, ThreeWritesToTheDataPortSetOneEntry) {
  Machine m;
  m.out8(0x3C8, 7);
  m.out8(0x3C9, 10);
  m.out8(0x3C9, 20);
  // Entry 7 starts at byte 3 * 7 = 21. Its red is still the power-on 42 here, since the first two
  // components are only held back until the third.
  EXPECT_EQ(m.vga().dac[21], 42) << "the entry is written only when its third component arrives";
  m.out8(0x3C9, 30);
  EXPECT_EQ(m.vga().dac[21], 10);
  EXPECT_EQ(m.vga().dac[22], 20);
  EXPECT_EQ(m.vga().dac[23], 30);
}

TEST(Dac, WriteFromEntry255WrapsToEntry0) {
  Machine m;
  const uint8_t triples[6] = {1, 2, 3, 4, 5, 6};
  // Entry 255 takes bytes 765 to 767; the second triple must then land in bytes 0 to 2, not past
  // the end of the table.
  write_dac(m, 255, 2, triples);
  EXPECT_EQ(m.vga().dac[765], 1);
  EXPECT_EQ(m.vga().dac[767], 3);
  EXPECT_EQ(m.vga().dac[0], 4);
  EXPECT_EQ(m.vga().dac[2], 6);
}

TEST(Dac, ComponentsKeepTheirLowSixBits) {
  Machine m;
  const uint8_t written[3] = {65, 64, 255};
  // Masked with 63, 65 becomes 1, 64 becomes 0 and 255 becomes 63; values are cut, not clamped.
  write_dac(m, 40, 1, written);
  uint8_t read[3] = {};
  read_dac(m, 40, 1, read);
  EXPECT_EQ(read[0], 1);
  EXPECT_EQ(read[1], 0);
  EXPECT_EQ(read[2], 63);
}

TEST(Dac, ReadThenWriteOfTheSameTriplesChangesNothing) {
  Machine m;
  const auto before = m.vga().dac;
  std::vector<uint8_t> triples(768);
  read_dac(m, 0, 256, triples.data());
  write_dac(m, 0, 256, triples.data());
  EXPECT_EQ(m.vga().dac, before);
  // One index write and 768 data accesses each way, one unit each.
  EXPECT_EQ(m.now_units(), 2u * 769u);
}

TEST(Sequencer, DisplayOffAndOnKeepTheOtherClockingBits) {
  Machine m;
  m.out8(0x3C4, 0x01);
  m.out8(0x3C5, 0x09);
  // Only bit 0x20 may change: 0x09 becomes 0x29, and display_on has to bring back 0x09 exactly.
  display_off(m);
  EXPECT_EQ(m.vga().sequencer[1], 0x29);
  EXPECT_TRUE(m.vga().screen_off());
  display_on(m);
  EXPECT_EQ(m.vga().sequencer[1], 0x09);
  EXPECT_FALSE(m.vga().screen_off());
}

// The divisor is 1193180 / frequency, rounded down: 440 Hz gives 2711. At 18 Hz the quotient,
// 66287, does not fit 16 bits and is held at 65535, which 0 Hz gives too, without a division by
// zero.
TEST(Timer, DivisorsForTheSpeaker) {
  const struct {
    uint16_t freq_hz, divisor;
  } cases[] = {{440, 2711}, {1000, 1193}, {19, 62798}, {65535, 18}, {18, 65535}, {0, 65535}};
  for (const auto& c : cases) {
    Machine m;
    set_speaker_frequency(m, c.freq_hz);
    EXPECT_EQ(m.speaker().divisor, c.divisor) << c.freq_hz << " Hz";
    EXPECT_EQ(m.speaker().gate, 0) << "the gate is not touched";
  }
}

TEST(Timer, SpeakerGateKeepsTheOtherBitsOfPort61) {
  Machine m;
  m.out8(0x61, 0x30);
  speaker_on(m);
  EXPECT_EQ(m.in8(0x61), 0x33);
  speaker_off(m);
  EXPECT_EQ(m.in8(0x61), 0x30);
}

TEST(Delay, TickChangesByUnits) {
  const struct {
    uint16_t n;
    uint32_t changes;
  } cases[] = {{0, 1},    {5, 2},      {10, 2},        {20, 4},       {50, 10},
               {100, 19}, {1000, 183}, {65529, 11927}, {65535, 11927}};
  // Even n = 0 waits for one change, and the count levels off at the top: 65529 and 65535 both
  // give 11927.
  for (const auto& c : cases) EXPECT_EQ(delay_tick_changes(c.n), c.changes) << "n = " << c.n;
}

TEST(Delay, WaitsForThatManyChangesOfTheTickCount) {
  for (const uint16_t n : {uint16_t{0}, uint16_t{10}, uint16_t{100}}) {
    // A new machine starts at time 0 with count 0, so waiting for k changes ends exactly on tick
    // k; for n = 10 that is tick 2.
    Machine m;
    delay_units(m, n);
    EXPECT_EQ(m.now_units(), tick_time(delay_tick_changes(n))) << "n = " << n;
    EXPECT_EQ(m.read_tick_count(), delay_tick_changes(n));
  }
}

// The wait has to count changes rather than compare for a larger value, because the count falls
// from its maximum to 0 on the way.
TEST(Delay, CountsTheResetAtMidnight) {
  Machine m(k_ticks_per_day - 1);
  delay_units(m, 10);  // two changes: to 0 at midnight, then to 1
  EXPECT_EQ(m.now_units(), tick_time(2));
  EXPECT_EQ(m.read_tick_count(), 1u);
}

TEST(FontPlane, CopiesOfTheCharacterGeneratorRoundTrip) {
  Machine m;
  std::vector<uint8_t> font(k_font_plane_bytes), back(k_font_plane_bytes);
  copy_from_font_plane(m, font.data());
  // Plane 2 holds the 8x16 ROM font: glyph k in rows 0..15 of slot k.
  for (uint32_t k = 0; k < 256; ++k)
    for (uint32_t row = 0; row < 32; ++row)
      ASSERT_EQ(font[32 * k + row], row < 16 ? rom_font_8x16()[16 * k + row] : 0) << "glyph " << k;
  for (uint32_t i = 0; i < font.size(); ++i) font[i] = static_cast<uint8_t>(i * 7);
  // 16,000 bytes cover the 2,000 cells at 8 bytes each. The snapshot is taken before the font is
  // written, so a write that spills into planes 0 or 1 shows.
  const auto cells_before =
      std::vector<uint8_t>(m.vga().memory.begin(), m.vga().memory.begin() + 16000);
  copy_to_font_plane(m, font.data());
  copy_from_font_plane(m, back.data());
  EXPECT_EQ(back, font);
  // Characters and attributes live in planes 0 and 1: untouched.
  for (uint32_t cell = 0; cell < 2000; ++cell) {
    ASSERT_EQ(m.vga().memory[8 * cell], cells_before[8 * cell]);
    ASSERT_EQ(m.vga().memory[8 * cell + 1], cells_before[8 * cell + 1]);
  }
  // The text mode's addressing is back: B800h reaches the cells.
  EXPECT_EQ(m.vga().graphics[6], 0x0E);
  // Would miss cell 0 if the font copy had left the memory mapping set up for plane 2.
  m.write_video(k_text_window, 'Q');
  EXPECT_EQ(m.vga().memory[0], 'Q');
}

TEST(ModeSet, TextModeRestoresFontAndPaletteAfterTheyWereChanged) {
  Machine m;
  const auto dac = m.vga().dac;
  // Font and palette are both wiped first, and the graphics mode comes in between, so what is
  // found afterwards must have been loaded by the text mode set itself.
  std::vector<uint8_t> blank(k_font_plane_bytes, 0), black(768, 0), font(k_font_plane_bytes);
  copy_to_font_plane(m, blank.data());
  write_dac(m, 0, 256, black.data());
  m.set_video_mode(k_mode_graphics);
  m.set_video_mode(k_mode_text);
  EXPECT_EQ(m.vga().dac, dac);
  EXPECT_EQ(m.vga().dac[3 * 7], 42) << "entry 7, light grey";
  EXPECT_EQ(m.vga().dac[3 * 63 + 2], 63) << "entry 63, white";
  copy_from_font_plane(m, font.data());
  EXPECT_EQ(font[32 * 'A' + 5], rom_font_8x16()[16 * 'A' + 5]);
  for (uint32_t cell = 0; cell < 2000; ++cell) {
    ASSERT_EQ(m.vga().memory[8 * cell], 0x20);
    ASSERT_EQ(m.vga().memory[8 * cell + 1], 0x07);
  }
}

TEST(ModeSet, GraphicsModeIsChainFourAtA000) {
  Machine m;
  m.set_video_mode(k_mode_graphics);
  // Row 10, column 5 is offset 3205, and the pixel must be at that same index in memory: addresses
  // map straight through, without the text mode's spreading.
  m.write_video(k_graphics_window + 320 * 10 + 5, 99);
  EXPECT_EQ(m.vga().memory[3205], 99);
  EXPECT_EQ(m.read_video(k_graphics_window + 3205), 99);
  m.write_video(k_text_window, 1);  // outside the A000h window: ignored
  EXPECT_EQ(m.vga().memory[0], 0);
}

}  // namespace
}  // namespace marquee::hw
