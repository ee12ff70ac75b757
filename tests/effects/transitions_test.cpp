// The copying transitions (0 to 8): which pixels each step writes, in what
// order, how often, and at what pace.
#include "effects/transitions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "cycle/cycle.h"
#include "effects/rig.h"

namespace marquee {
namespace {

using test::Dac;
using test::EffectsRig;

constexpr uint32_t k_pixels = 64000;

uint32_t at(uint32_t row, uint32_t column) { return 320 * row + column; }

// Picture pixel p: 1..254, differing between neighbours, so that a pixel
// copied from the wrong place shows. 0 is the untouched screen of mode 13h
// and 255 marks a pixel that has already been copied.
uint8_t pixel_value(uint32_t p) {
  return static_cast<uint8_t>(1 + ((p * 2654435761u) >> 24) % 254);
}
constexpr uint8_t k_copied = 255;

// The pixels each step of a transition writes, in the order it writes them.
using Steps = std::vector<std::vector<uint32_t>>;

Steps steps_of(int index) {
  Steps steps;
  auto row = [](std::vector<uint32_t>& step, uint32_t r) {
    for (uint32_t c = 0; c < 320; ++c) step.push_back(at(r, c));
  };
  auto column = [](std::vector<uint32_t>& step, uint32_t c) {
    for (uint32_t r = 0; r < 200; ++r) step.push_back(at(r, c));
  };
  auto column_pair = [](std::vector<uint32_t>& step, uint32_t left, uint32_t right) {
    for (uint32_t r = 0; r < 200; ++r) {
      step.push_back(at(r, left));
      step.push_back(at(r, right));
    }
  };
  const uint32_t count[] = {1, 200, 200, 320, 320, 100, 100, 160, 160};
  for (uint32_t s = 0; s < count[index]; ++s) {
    std::vector<uint32_t> step;
    switch (index) {
      case 0:
        for (uint32_t p = 0; p < k_pixels; ++p) step.push_back(p);
        break;
      case 1:
        for (uint32_t c = 320; c-- > 0;) step.push_back(at(199 - s, c));
        break;
      case 2: row(step, s); break;
      case 3: column(step, 319 - s); break;
      case 4: column(step, s); break;
      case 5:
        row(step, s);
        row(step, 199 - s);
        break;
      case 6:
        row(step, 99 - s);
        row(step, 100 + s);
        break;
      case 7: column_pair(step, s, 319 - s); break;
      case 8: column_pair(step, 159 - s, 160 + s); break;
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

// Follows a transition from capture to capture. At each capture what has
// arrived on the screen must be the start of the expected order, each pixel
// with its own value; then the Picture pixels that have arrived are marked,
// so a second write of any of them shows on the next capture.
class CopyWatcher : public hw::MachineObserver {
 public:
  CopyWatcher(Picture& picture, const Steps& steps) : picture_(picture), rank_(k_pixels, k_pixels) {
    for (uint32_t s = 0; s < steps.size(); ++s)
      for (uint32_t p : steps[s]) {
        if (rank_[p] == k_pixels) rank_[p] = static_cast<uint32_t>(order_.size());
        order_.push_back(p);
        step_of_.push_back(s);
      }
  }

  void on_capture(hw::Machine& m, uint32_t frame, uint64_t) override {
    if (!active) return;
    arrivals.push_back(check(m, "frame " + std::to_string(frame)));
    const uint8_t* dac = m.vga().dac.data();
    cycled.push_back({dac + 27, dac + 36});
    blanked.push_back(m.vga().screen_off());
  }

  uint32_t check(const hw::Machine& m, const std::string& when) {
    const uint8_t* screen = m.vga().memory.data();
    while (arrived_ < order_.size() && screen[order_[arrived_]] != 0) ++arrived_;
    for (uint32_t p = 0; p < k_pixels; ++p) {
      const bool in = rank_[p] < arrived_;
      const uint8_t expected = in ? pixel_value(p) : 0;
      if (screen[p] == expected) continue;
      if (++wrong_ > 12) continue;
      failures += "\n  " + when + ": pixel (row " + std::to_string(p / 320) + ", column " +
                  std::to_string(p % 320) + ") of step " +
                  std::to_string(rank_[p] < order_.size() ? step_of_[rank_[p]] : 0) +
                  ": expected " + std::to_string(expected) + (in ? "" : " (not yet written)") +
                  ", seen " + std::to_string(screen[p]) +
                  (screen[p] == k_copied ? " (written twice)" : "") + "; " +
                  std::to_string(arrived_) + " pixels had arrived in order";
    }
    for (uint32_t i = marked_; i < arrived_; ++i) picture_.pixels[order_[i]] = k_copied;
    marked_ = arrived_;
    return arrived_;
  }

  bool active = false;
  std::vector<uint32_t> arrivals;            // pixels arrived in order, at each capture
  std::vector<std::vector<uint8_t>> cycled;  // DAC entries 9..11, at each capture
  std::vector<bool> blanked;
  std::string failures;

 private:
  Picture& picture_;
  std::vector<uint32_t> order_, step_of_, rank_;
  uint32_t arrived_ = 0, marked_ = 0, wrong_ = 0;
};

// Mode 13h at t = 0 with the picture palette loaded; the picture's pixels
// as pixel_value, its palette a different colour in every entry.
void set_up(EffectsRig& rig) {
  for (uint32_t p = 0; p < k_pixels; ++p) rig.data->picture.pixels[p] = pixel_value(p);
  for (int i = 0; i < 256; ++i) {
    rig.data->picture.palette[3 * i + 0] = static_cast<uint8_t>(i & 63);
    rig.data->picture.palette[3 * i + 1] = static_cast<uint8_t>(i >> 6);
    rig.data->picture.palette[3 * i + 2] = static_cast<uint8_t>(63 - (i & 63));
  }
  rig.machine.set_video_mode(hw::k_mode_graphics);
  load_picture_palette(rig.show);
}

struct OrderCase {
  const char* name;
  int index;
  uint32_t part_way;  // pixels of step 0 written when frame 1 is captured
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class CopyOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(CopyOrder, WritesEveryPixelOnceWithItsOwnValueInTableOrder) {
  const OrderCase& c = GetParam();
  EffectsRig rig;
  set_up(rig);
  const Steps steps = steps_of(c.index);
  CopyWatcher watcher(rig.data->picture, steps);
  rig.machine.set_observer(&watcher);
  // Start so that frame 1 is captured part-way through the first step
  // (copy_at_once selects and sets the clocking register first: 3 accesses).
  rig.advance_to(hw::retrace_start(1) - 8 * c.part_way - (c.index == 0 ? 3 : 0));
  watcher.active = true;
  transition_table[c.index](rig.show);
  watcher.active = false;
  const uint32_t at_end = watcher.check(rig.machine, "on return");
  EXPECT_TRUE(watcher.failures.empty()) << watcher.failures;
  ASSERT_FALSE(watcher.arrivals.empty());
  EXPECT_EQ(watcher.arrivals[0], c.part_way) << "pixels of step 0 in place at frame 1";
  EXPECT_EQ(at_end, k_pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Transitions, CopyOrder,
    ::testing::Values(OrderCase{"copy_at_once", 0, 1000}, OrderCase{"wipe_up", 1, 200},
                      OrderCase{"wipe_down", 2, 200}, OrderCase{"wipe_left", 3, 120},
                      OrderCase{"wipe_right", 4, 120}, OrderCase{"wipe_rows_inward", 5, 400},
                      OrderCase{"wipe_rows_outward", 6, 400},
                      OrderCase{"wipe_columns_inward", 7, 241},
                      OrderCase{"wipe_columns_outward", 8, 241}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Entries 9..11 of a palette after n rotations of the built-in slot.
std::vector<uint8_t> cycled_by(const Dac& dac, uint32_t n) {
  std::vector<uint8_t> entries(9);
  for (uint32_t e = 0; e < 3; ++e) std::memcpy(&entries[3 * ((e + n) % 3)], &dac[3 * (9 + e)], 3);
  return entries;
}

struct PaceCase {
  const char* name;
  int index;
  uint32_t steps, pixels_per_step;
};
void PrintTo(const PaceCase& c, std::ostream* os) { *os << c.name; }

class WipePace : public ::testing::TestWithParam<PaceCase> {};

TEST_P(WipePace, OneStepAndOneCycleTickPerFrame) {
  // The built-in cycle slot: one rotation of three entries, 24 units at
  // the start of each retrace, so the wait after it finds the retrace still
  // on and the next step follows in the same frame.
  const PaceCase& c = GetParam();
  EffectsRig rig;
  set_up(rig);
  const Dac start = rig.dac();
  CopyWatcher watcher(rig.data->picture, steps_of(c.index));
  rig.machine.set_observer(&watcher);
  watcher.active = true;
  transition_table[c.index](rig.show);
  watcher.active = false;
  EXPECT_TRUE(watcher.failures.empty()) << watcher.failures;
  ASSERT_EQ(watcher.arrivals.size(), c.steps) << "captures during the wipe";
  for (uint32_t k = 1; k <= c.steps; ++k) {
    EXPECT_EQ(watcher.arrivals[k - 1], k * c.pixels_per_step) << "frame " << k;
    EXPECT_EQ(watcher.cycled[k - 1], cycled_by(start, k - 1)) << "frame " << k;
  }
  EXPECT_EQ(rig.frame_now(), c.steps) << "the wipe returns in the frame of its last tick";
  EXPECT_EQ(cycled_by(rig.dac(), 0), cycled_by(start, c.steps)) << "one tick per step";
}

INSTANTIATE_TEST_SUITE_P(Transitions, WipePace,
                         ::testing::Values(PaceCase{"wipe_up", 1, 200, 320},
                                           PaceCase{"wipe_down", 2, 200, 320},
                                           PaceCase{"wipe_left", 3, 320, 200},
                                           PaceCase{"wipe_right", 4, 320, 200},
                                           PaceCase{"wipe_rows_inward", 5, 100, 640},
                                           PaceCase{"wipe_rows_outward", 6, 100, 640},
                                           PaceCase{"wipe_columns_inward", 7, 160, 400},
                                           PaceCase{"wipe_columns_outward", 8, 160, 400}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(WipePace, RotationsOutlastingTheRetraceMakeEveryStepTakeTwoFrames) {
  // A slot over the whole palette: 255 copies, 2,048 units, longer than the
  // 1,216 of a retrace, so the wait after cycle_tick runs to the next one.
  EffectsRig rig;
  set_up(rig);
  rig.data->cycle_slots.first[0] = 0;
  rig.data->cycle_slots.last[0] = 255;
  CopyWatcher watcher(rig.data->picture, steps_of(2));
  rig.machine.set_observer(&watcher);
  watcher.active = true;
  wipe_down(rig.show);
  watcher.active = false;
  EXPECT_TRUE(watcher.failures.empty()) << watcher.failures;
  ASSERT_EQ(watcher.arrivals.size(), 400u);
  for (uint32_t k = 1; k <= 400; ++k)
    ASSERT_EQ(watcher.arrivals[k - 1], (k + 1) / 2 * 320) << "frame " << k;
  EXPECT_EQ(rig.frame_now(), 400u);
}

TEST(WipeEnds, RowsInwardEndsWithRows99And100AndColumnsOutwardWithColumns0And319) {
  struct Case {
    int index;
    uint32_t steps;
    bool rows;
    std::vector<uint32_t> last;
  };
  const Case cases[] = {{5, 100, true, {99, 100}}, {8, 160, false, {0, 319}}};
  for (const Case& c : cases) {
    EffectsRig rig;
    set_up(rig);
    // Rows or columns still empty when the frame before the last step is
    // captured.
    std::vector<uint32_t> empty;
    auto note = [&](hw::Machine& m, uint32_t frame, uint64_t) {
      if (frame != c.steps - 1) return;
      const uint8_t* screen = m.vga().memory.data();
      for (uint32_t line = 0; line < (c.rows ? 200u : 320u); ++line) {
        bool blank = true;
        for (uint32_t i = 0; i < (c.rows ? 320u : 200u); ++i)
          blank = blank && screen[c.rows ? at(line, i) : at(i, line)] == 0;
        if (blank) empty.push_back(line);
      }
    };
    test::OnCapture<decltype(note)> observer(note);
    rig.machine.set_observer(&observer);
    transition_table[c.index](rig.show);
    EXPECT_EQ(empty, c.last) << "transition " << c.index << " before its last step";
    EXPECT_EQ(std::memcmp(rig.screen(), rig.data->picture.pixels.data(), k_pixels), 0);
  }
}

TEST(CopyAtOnce, BlanksTheDisplayForTheCopyAndNeitherWaitsNorCycles) {
  EffectsRig rig;
  set_up(rig);
  const Dac start = rig.dac();
  CopyWatcher watcher(rig.data->picture, steps_of(0));
  rig.machine.set_observer(&watcher);
  watcher.active = true;
  const uint64_t t0 = rig.machine.now_units();
  copy_at_once(rig.show);
  watcher.active = false;
  // Select, read and write the clocking register twice; 64,000 pixels.
  EXPECT_EQ(rig.machine.now_units() - t0, 6u + 8u * k_pixels);
  ASSERT_FALSE(watcher.blanked.empty());
  for (size_t i = 0; i < watcher.blanked.size(); ++i)
    EXPECT_TRUE(watcher.blanked[i]) << "capture " << i + 1 << " during the copy";
  EXPECT_FALSE(rig.machine.vga().screen_off());
  EXPECT_TRUE(test::palettes_equal(start, rig.dac()));
}

TEST(RunTransition, AnIndexAbove10CopiesAtOnce) {
  for (const int index : {11, 12, 200, 255}) {
    EffectsRig rig;
    set_up(rig);
    const uint64_t t0 = rig.machine.now_units();
    run_transition(rig.show, static_cast<uint8_t>(index));
    EXPECT_EQ(rig.machine.now_units() - t0, 6u + 8u * k_pixels) << "index " << index;
    EXPECT_EQ(std::memcmp(rig.screen(), rig.data->picture.pixels.data(), k_pixels), 0)
        << "index " << index;
    EXPECT_FALSE(rig.machine.vga().screen_off()) << "index " << index;
  }
}

TEST(ClearPicture, ZeroesThePixelsForEveryIndexBut10AndNeverThePalette) {
  for (int index = 0; index < 256; ++index) {
    auto picture = std::make_unique<Picture>();
    for (uint32_t p = 0; p < k_pixels; ++p) picture->pixels[p] = pixel_value(p);
    for (int i = 0; i < 768; ++i) picture->palette[i] = static_cast<uint8_t>(i % 64);
    const auto before = *picture;
    clear_picture(*picture, static_cast<uint8_t>(index));
    EXPECT_EQ(picture->palette, before.palette) << "index " << index;
    if (index == 10) {
      EXPECT_EQ(picture->pixels, before.pixels) << "fade_out keeps the picture";
    } else {
      const auto lit = std::count_if(picture->pixels.begin(), picture->pixels.end(),
                                     [](uint8_t v) { return v != 0; });
      EXPECT_EQ(lit, 0) << "index " << index;
    }
  }
}

}  // namespace
}  // namespace marquee
