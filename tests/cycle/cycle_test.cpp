// Palette cycling on the machine's DAC: the rotations, the slot counters and
// the palette commands.
#include "cycle/cycle.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/presentation.h"
#include "hw/machine.h"
#include "hw/operations.h"

namespace marquee {
namespace {

using Dac = std::array<uint8_t, 768>;

// Every entry a different colour: red carries the low six bits of the index,
// green the top two, blue the low six bits reversed in sense.
Dac distinct_palette() {
  Dac dac{};
  for (int i = 0; i < 256; ++i) {
    dac[3 * i + 0] = static_cast<uint8_t>(i & 63);
    dac[3 * i + 1] = static_cast<uint8_t>(i >> 6);
    dac[3 * i + 2] = static_cast<uint8_t>(63 - (i & 63));
  }
  return dac;
}

std::string rgb(const uint8_t* c) {
  std::ostringstream s;
  s << "(" << int{c[0]} << "," << int{c[1]} << "," << int{c[2]} << ")";
  return s.str();
}

// Lists the first entries where the DAC differs from what was expected.
::testing::AssertionResult dac_equals(const Dac& expected, const Dac& seen) {
  std::ostringstream out;
  int wrong = 0;
  for (int i = 0; i < 256; ++i) {
    if (std::memcmp(&expected[3 * i], &seen[3 * i], 3) == 0) continue;
    if (++wrong <= 8)
      out << "\n  entry " << i << ": expected " << rgb(&expected[3 * i]) << ", seen "
          << rgb(&seen[3 * i]);
  }
  if (wrong == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " DAC entries differ:" << out.str();
}

// The entries of a slot's range in ring order, as the rotation moves them.
// With first = last the copy loop runs all the way round: the entry itself
// stays and the 255 others form the ring.
std::vector<uint8_t> ring_of(uint8_t first, uint8_t last) {
  std::vector<uint8_t> ring;
  if (first == last) {
    for (int i = 1; i < 256; ++i) ring.push_back(static_cast<uint8_t>(first + i));
    return ring;
  }
  for (uint8_t i = first;; ++i) {
    ring.push_back(i);
    if (i == last) break;
  }
  return ring;
}

// One step along the ring: towards the higher indexes for rotate_down (the
// colour of the last entry goes to the first), towards the lower for
// rotate_up (the colour of the first goes to the last).
Dac rotated(const Dac& before, const std::vector<uint8_t>& ring, bool up) {
  Dac after = before;
  const size_t n = ring.size();
  for (size_t j = 0; j < n; ++j) {
    const uint8_t to = ring[j];
    const uint8_t from = up ? ring[(j + 1) % n] : ring[(j + n - 1) % n];
    std::memcpy(&after[3 * to], &before[3 * from], 3);
  }
  return after;
}

CycleSlotTable all_off() {
  CycleSlotTable slots;
  slots.mode.fill(2);
  return slots;
}

// A machine in mode 13h at t = 0, inside retrace 0, so that a first
// cycle_tick does not wait.
struct CycleRig {
  hw::Machine m;
  CycleRig() {
    m.set_video_mode(hw::k_mode_graphics);
    m.untracked_vga().dac = distinct_palette();
  }
  Dac dac() const { return m.vga().dac; }
};

TEST(Cycling, BuiltInSlotMovesNineToTenToElevenAndThreeTicksRestore) {
  CycleRig rig;
  CycleSlotTable slots;  // the built-in table: slot 0 runs 9..11, every tick
  const Dac start = rig.dac();
  cycle_tick(rig.m, slots);
  const Dac one = rig.dac();
  EXPECT_EQ(rgb(&one[3 * 10]), rgb(&start[3 * 9]));
  EXPECT_EQ(rgb(&one[3 * 11]), rgb(&start[3 * 10]));
  EXPECT_EQ(rgb(&one[3 * 9]), rgb(&start[3 * 11]));
  // One read and two copies and one write, each selecting its own index:
  // 4 + 8 + 8 + 4 port accesses, at the start of retrace 0.
  EXPECT_EQ(rig.m.now_units(), 24u);
  cycle_tick(rig.m, slots);
  cycle_tick(rig.m, slots);
  EXPECT_TRUE(dac_equals(start, rig.dac()));
  EXPECT_EQ(slots.counter[0], 0);
  EXPECT_EQ(slots.counter[1], 0) << "slots in mode 2 do not count";
}

struct RotationCase {
  const char* name;
  uint8_t first, last, mode;
};
void PrintTo(const RotationCase& c, std::ostream* os) { *os << c.name; }

class Rotation : public ::testing::TestWithParam<RotationCase> {};

TEST_P(Rotation, MovesTheRangeOneEntryAlongItsRing) {
  const RotationCase& c = GetParam();
  CycleRig rig;
  CycleSlotTable slots = all_off();
  slots.first[7] = c.first;
  slots.last[7] = c.last;
  slots.mode[7] = c.mode;
  slots.speed[7] = 0;
  const std::vector<uint8_t> ring = ring_of(c.first, c.last);
  Dac expected = rig.dac();
  for (int tick = 1; tick <= 3; ++tick) {
    const uint64_t t0 = rig.m.now_units();
    cycle_tick(rig.m, slots);
    expected = rotated(expected, ring, c.mode == 1);
    ASSERT_TRUE(dac_equals(expected, rig.dac())) << "after tick " << tick;
    if (tick == 1) {
      // The saved read and the final write, and one read-and-write per
      // copy; the copy loop makes last - first copies, 256 when equal.
      const uint64_t copies = c.first == c.last ? 256 : static_cast<uint8_t>(c.last - c.first);
      EXPECT_EQ(rig.m.now_units() - t0, 8 + 8 * copies);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, Rotation,
    ::testing::Values(RotationCase{"BuiltInDown", 9, 11, 0}, RotationCase{"BuiltInUp", 9, 11, 1},
                      RotationCase{"OtherModesRotateDown", 9, 11, 7},
                      RotationCase{"WrapsDown", 250, 5, 0}, RotationCase{"WrapsUp", 250, 5, 1},
                      RotationCase{"StartsAtZero", 0, 5, 0}, RotationCase{"EndsAt255", 250, 255, 1},
                      RotationCase{"TwoEntries", 40, 41, 1},
                      RotationCase{"WholePaletteDown", 0, 255, 0},
                      RotationCase{"WholePaletteUp", 0, 255, 1},
                      RotationCase{"WholePaletteFrom11Down", 11, 10, 0},
                      RotationCase{"WholePaletteFrom11Up", 11, 10, 3},
                      RotationCase{"FirstEqualsLastDown", 100, 100, 0},
                      RotationCase{"FirstEqualsLastUp", 100, 100, 1},
                      RotationCase{"FirstEqualsLastAtZero", 0, 0, 1},
                      RotationCase{"FirstEqualsLastAt255", 255, 255, 0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Rotation, FirstEqualsLastKeepsItsEntryAndPassesNeighboursRoundIt) {
  // The two facts an author sees on the screen.
  for (const uint8_t mode : {uint8_t{0}, uint8_t{1}}) {
    CycleRig rig;
    CycleSlotTable slots = all_off();
    slots.first[0] = slots.last[0] = 100;
    slots.mode[0] = mode;
    const Dac start = rig.dac();
    cycle_tick(rig.m, slots);
    const Dac after = rig.dac();
    EXPECT_EQ(rgb(&after[3 * 100]), rgb(&start[3 * 100])) << "mode " << int{mode};
    if (mode == 1)
      EXPECT_EQ(rgb(&after[3 * 99]), rgb(&start[3 * 101]));
    else
      EXPECT_EQ(rgb(&after[3 * 101]), rgb(&start[3 * 99]));
  }
}

struct SpeedCase {
  uint8_t speed;
  std::vector<int> rotating_ticks;  // of ticks 1..12
};

TEST(Cycling, SpeedIsASignedCountOfTicks) {
  const SpeedCase cases[] = {
      {0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {2, {2, 4, 6, 8, 10, 12}},
      {5, {5, 10}},
      {127, {}},
      {128, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {200, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {255, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
  };
  for (const SpeedCase& c : cases) {
    CycleRig rig;
    CycleSlotTable slots;
    slots.speed[0] = c.speed;
    std::vector<int> seen;
    for (int tick = 1; tick <= 12; ++tick) {
      const Dac before = rig.dac();
      cycle_tick(rig.m, slots);
      if (rig.dac() != before) seen.push_back(tick);
    }
    EXPECT_EQ(seen, c.rotating_ticks) << "speed " << int{c.speed};
  }
}

TEST(Cycling, ACounterAbove127FromAFileCountsRoundToTheSpeedFirst) {
  // Read as a signed byte, 200 is -56: it counts up through 255 and 0 to 5.
  CycleRig rig;
  CycleSlotTable slots;
  slots.speed[0] = 5;
  slots.counter[0] = 200;
  int first_rotation = 0;
  for (int tick = 1; tick <= 70 && first_rotation == 0; ++tick) {
    const Dac before = rig.dac();
    cycle_tick(rig.m, slots);
    if (rig.dac() != before) first_rotation = tick;
  }
  EXPECT_EQ(first_rotation, 61);
}

TEST(Cycling, LoweringTheSpeedToTheCounterRotatesOnTheNextTick) {
  CycleRig rig;
  CycleSlotTable slots;
  slots.speed[0] = 10;
  for (int tick = 0; tick < 6; ++tick) cycle_tick(rig.m, slots);
  ASSERT_EQ(slots.counter[0], 6);
  cycle_set_speed(slots, 0, 4);
  const Dac before = rig.dac();
  cycle_tick(rig.m, slots);
  EXPECT_NE(rig.dac(), before);
  EXPECT_EQ(slots.counter[0], 0);
}

TEST(Cycling, ASlotInModeTwoKeepsItsCounterAndResumesFromIt) {
  CycleRig rig;
  CycleSlotTable slots;
  slots.speed[0] = 5;
  for (int tick = 0; tick < 3; ++tick) cycle_tick(rig.m, slots);
  ASSERT_EQ(slots.counter[0], 3);
  cycle_set_mode(slots, 0, 2);
  const Dac still = rig.dac();
  for (int tick = 0; tick < 10; ++tick) cycle_tick(rig.m, slots);
  EXPECT_EQ(slots.counter[0], 3);
  EXPECT_TRUE(dac_equals(still, rig.dac())) << "a slot that is off does not rotate";
  cycle_set_mode(slots, 0, 0);
  cycle_tick(rig.m, slots);
  EXPECT_EQ(slots.counter[0], 4);
  EXPECT_TRUE(dac_equals(still, rig.dac())) << "the fourth tick counted";
  cycle_tick(rig.m, slots);
  EXPECT_EQ(slots.counter[0], 0);
  EXPECT_TRUE(dac_equals(rotated(still, ring_of(9, 11), false), rig.dac())) << "the fifth rotates";
}

TEST(CycleCommands, StoreTheLowByteOfEachArgumentInItsField) {
  CycleSlotTable slots;
  slots.counter[3] = 2;
  cycle_set_all(slots, 3, 40, 47, 1, 5);  // slot, first, last, mode, speed
  EXPECT_EQ(slots.first[3], 40);
  EXPECT_EQ(slots.last[3], 47);
  EXPECT_EQ(slots.mode[3], 1);
  EXPECT_EQ(slots.speed[3], 5);
  EXPECT_EQ(slots.counter[3], 2) << "no command sets the counter";

  CycleSlotTable wide;
  wide.counter[3] = 2;
  cycle_set_all(wide, 3, 256 + 40, 512 + 47, 256 + 1, 0xFF05);
  EXPECT_EQ(std::memcmp(&wide, &slots, sizeof slots), 0) << "arguments are taken modulo 256";

  struct Single {
    void (*command)(CycleSlotTable&, uint16_t, uint16_t);
    std::array<uint8_t, 16> CycleSlotTable::*field;
    const char* name;
  };
  const Single singles[] = {{cycle_set_speed, &CycleSlotTable::speed, "Cs"},
                            {cycle_set_mode, &CycleSlotTable::mode, "Cd"},
                            {cycle_set_first, &CycleSlotTable::first, "Cf"},
                            {cycle_set_last, &CycleSlotTable::last, "Cl"}};
  for (const Single& s : singles) {
    CycleSlotTable t;
    CycleSlotTable expected = t;
    (expected.*s.field)[12] = 0x34;
    s.command(t, 12, 0x1234);
    EXPECT_EQ(std::memcmp(&t, &expected, sizeof t), 0) << s.name << " sets its field alone";
  }
}

TEST(CycleCommands, ASlotNumberOutsideZeroToFifteenChangesNothing) {
  for (const uint16_t slot :
       {uint16_t{16}, uint16_t{17}, uint16_t{255}, uint16_t{256}, uint16_t{65535}}) {
    CycleSlotTable t;
    const CycleSlotTable before = t;
    cycle_set_all(t, slot, 1, 2, 1, 3);
    cycle_set_speed(t, slot, 7);
    cycle_set_mode(t, slot, 1);
    cycle_set_first(t, slot, 1);
    cycle_set_last(t, slot, 2);
    EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0) << "slot " << slot;
  }
}

TEST(PaletteCommands, PcSetsOneEntryThatThenTravelsWithTheRotation) {
  CycleRig rig;
  CycleSlotTable slots;
  palette_set_colour(rig.m, 10, 1, 2, 3);
  EXPECT_EQ(rig.m.now_units(), 4u) << "one write of one entry";
  const uint8_t colour[3] = {1, 2, 3};
  for (const int entry : {11, 9, 10}) {
    cycle_tick(rig.m, slots);
    EXPECT_EQ(rgb(&rig.dac()[3 * entry]), rgb(colour)) << "the colour moves on to " << entry;
  }
}

TEST(PaletteCommands, PcTakesTheLowBitsOfItsArguments) {
  struct Case {
    uint16_t n, r, g, b;
    int entry;
    uint8_t expected[3];
  };
  // The command stores the low byte; the DAC keeps the low six bits of it.
  const Case cases[] = {{5, 63, 0, 17, 5, {63, 0, 17}},
                        {256 + 5, 1, 2, 3, 5, {1, 2, 3}},
                        {255, 64 + 7, 0x1FF, 128, 255, {7, 63, 0}}};
  for (const Case& c : cases) {
    CycleRig rig;
    Dac expected = rig.dac();
    std::memcpy(&expected[3 * c.entry], c.expected, 3);
    palette_set_colour(rig.m, c.n, c.r, c.g, c.b);
    EXPECT_TRUE(dac_equals(expected, rig.dac()))
        << "Pc " << c.n << "," << c.r << "," << c.g << "," << c.b;
  }
}

struct PrCase {
  uint16_t n, count;
  int first_restored, restored;  // entries first_restored.. get their Picture colours
};

TEST(PaletteCommands, PrRestoresFromTheUnchangedPicturePalette) {
  auto picture = std::make_unique<Picture>();
  for (int i = 0; i < 768; ++i) picture->palette[i] = static_cast<uint8_t>((i * 7 + 3) % 64);
  const auto picture_palette = picture->palette;
  const PrCase cases[] = {
      {9, 3, 9, 3},       {256 + 9, 3, 9, 3}, {0, 256, 0, 256},
      {255, 1, 255, 1},   {9, 0, 0, 0},  // a count of 0 writes nothing
      {250, 10, 250, 6},                 // cut at entry 255, nothing wraps round to entry 0
      {0, 65535, 0, 256},                // the whole palette, and no further
      {255, 2, 255, 1},
  };
  for (const PrCase& c : cases) {
    CycleRig rig;
    CycleSlotTable slots;
    // The DAC after rotations, a Pc and a darkening, none from the Picture.
    for (int tick = 0; tick < 2; ++tick) cycle_tick(rig.m, slots);
    palette_set_colour(rig.m, 10, 0, 0, 0);
    palette_set_colour(rig.m, 0, 5, 5, 5);
    for (uint8_t& v : rig.m.untracked_vga().dac) v = static_cast<uint8_t>(v / 2);
    Dac expected = rig.dac();
    std::memcpy(&expected[3 * c.first_restored], &picture_palette[3 * c.first_restored],
                3 * c.restored);
    const uint64_t t0 = rig.m.now_units();
    palette_restore(rig.m, *picture, c.n, c.count);
    EXPECT_TRUE(dac_equals(expected, rig.dac())) << "Pr " << c.n << "," << c.count;
    // One write: the index, then three components an entry.
    EXPECT_EQ(rig.m.now_units() - t0, c.restored == 0 ? 0u : 1u + 3u * c.restored)
        << "Pr " << c.n << "," << c.count;
  }
  EXPECT_EQ(picture->palette, picture_palette) << "the Picture palette is never changed";
}

void note_tick_time(void* context) {
  auto* rig = static_cast<std::pair<hw::Machine*, std::vector<uint64_t>*>*>(context);
  rig->second->push_back(rig->first->now_units());
}

TEST(Rotation, ATickFallingInsideADacTransferWaitsForItsEnd) {
  // rotate_down of entries 9..11, from t0: the saved read [t0, t0+4), two
  // copies of a read and a write [+4, +12) and [+12, +20), the final write
  // [+20, +24). Each runs with interrupts off; between them a tick runs at
  // its own time.
  const uint64_t ends[] = {0, 4, 12, 20, 24};
  for (uint64_t d = 0; d <= 24; ++d) {
    hw::Machine m;
    m.set_video_mode(hw::k_mode_graphics);
    std::vector<uint64_t> handled;
    std::pair<hw::Machine*, std::vector<uint64_t>*> context{&m, &handled};
    m.set_tick_handler({note_tick_time, &context});
    const uint64_t t0 = hw::tick_time(1) - d;
    // Reads of the screen cost 8 units each and leave it as it is.
    std::vector<uint8_t> sink(t0 / 8);
    m.copy_from_video(sink.data(), hw::k_graphics_window, static_cast<uint32_t>(sink.size()));
    while (m.now_units() < t0) m.in8(0x3DA);
    ASSERT_EQ(m.now_units(), t0);
    CycleSlotTable slots;
    rotate_down(m, slots, 0);
    m.key_waiting();  // a BIOS call: events due by now are handled first
    uint64_t expected = 0;
    for (const uint64_t e : ends)
      if (e >= d) {
        expected = e;
        break;
      }
    ASSERT_EQ(handled.size(), 1u) << "tick due " << d << " units into the rotation";
    EXPECT_EQ(handled[0] - t0, expected) << "tick due " << d << " units into the rotation";
  }
}

}  // namespace
}  // namespace marquee
