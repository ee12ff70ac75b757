// The BIOS's tick count and keyboard buffer, on their own state.
#include "hw/bios.h"

#include <gtest/gtest.h>

#include <string>

namespace marquee::hw {
namespace {

TEST(Bios, TickCountStartsAtTheTimeOfDayAndWrapsAtMidnight) {
  const struct {
    uint32_t power_on_ticks, ticks, count;
  } cases[] = {{0, 3, 3},
               {k_ticks_per_day - 1, 2, 1},
               {k_ticks_per_day + 5, 0, 5},
               {3 * k_ticks_per_day - 1, 1, 0}};
  for (const auto& c : cases) {
    BiosState bios;
    Vga vga;
    bios_power_on(bios, vga, c.power_on_ticks);
    for (uint32_t i = 0; i < c.ticks; ++i) bios_timer_tick(bios);
    EXPECT_EQ(bios.tick_count, c.count) << c.power_on_ticks << " + " << c.ticks << " ticks";
  }
}

TEST(Bios, KeyboardBufferKeepsFifteenKeystrokesAndNeverGoesBelowEmpty) {
  // 'p' a keystroke arrives, 'r' the program reads one.
  const struct {
    std::string steps;
    std::size_t buffered;
  } cases[] = {
      {"", 0},
      {"r", 0},
      {"rrp", 1},
      {std::string(16, 'p'), 15},
      {std::string(15, 'p') + "rrr" + std::string(5, 'p'), 15},
      {std::string(20, 'p') + std::string(20, 'r'), 0},
      // Around the ring several times, then full again.
      {std::string(10, 'p') + std::string(10, 'r') + std::string(10, 'p') + std::string(10, 'r') +
           std::string(16, 'p'),
       15},
  };
  for (const auto& c : cases) {
    BiosState bios;
    for (const char step : c.steps) {
      if (step == 'p')
        bios_store_key(bios, 0x1C0D);
      else
        bios_read_key(bios);
    }
    EXPECT_EQ(bios.key_count, c.buffered) << c.steps;
    EXPECT_EQ(bios_key_waiting(bios), c.buffered > 0) << c.steps;
  }
}

}  // namespace
}  // namespace marquee::hw
