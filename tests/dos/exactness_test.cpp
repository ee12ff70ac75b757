// The show's DOS player on the model PC gives render's frames, speaker log
// and standard output byte for byte: the built-in show, every start-up
// effect and transition, a show without cycling. Each case is a test of its
// own so that they run side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/presentation_codec.h"
#include "dos/dos_show.h"

namespace marquee::dos_test {
namespace {

// The built-in show with its settings changed.
std::vector<uint8_t> builtin_with(uint8_t startup, uint8_t opening, uint8_t closing) {
  auto data = std::make_unique<PresentationData>();
  std::string error;
  EXPECT_TRUE(decode_presentation(builtin_file(), *data, error)) << error;
  data->show_settings = {startup, opening, closing};
  return file_of(*data);
}

TEST(DosExact, BuiltinShowWithoutKeys) { expect_exact(builtin_file(), {300, {}, 0}); }

// A key in the main loop: the fade-out, the text screen, the closing line
// and the end, and the frame after it.
TEST(DosExact, BuiltinShowWithAKeyMidShow) { expect_exact(builtin_file(), {{}, {200}, 0}); }

// A key before the start and the BIOS clock just short of midnight.
TEST(DosExact, BuiltinShowKeyedBeforeItStarts) {
  expect_exact(builtin_file(), {{}, {0}, 1573040 - 30});
}

// Each start-up effect, before a plain opening and closing.
class DosStartupEffect : public ::testing::TestWithParam<int> {};

TEST_P(DosStartupEffect, IsExact) {
  expect_exact(builtin_with(static_cast<uint8_t>(GetParam()), 0, 0), {{}, {120}, 0});
}

INSTANTIATE_TEST_SUITE_P(Effects, DosStartupEffect, ::testing::Range(0, 4));

// Each transition at both ends, the key once the longest opening is done
// and more keys while the closing one runs.
class DosTransition : public ::testing::TestWithParam<int> {};

TEST_P(DosTransition, IsExact) {
  const auto t = static_cast<uint8_t>(GetParam());
  expect_exact(builtin_with(0, t, t), {{}, {340, 342, 360}, 0});
}

INSTANTIATE_TEST_SUITE_P(Transitions, DosTransition, ::testing::Range(0, 11));

// With every slot off the main loop has no cycling to do; it still steps
// once a frame: the text moves in every frame.
TEST(DosExact, ShowWithEverySlotOffStepsOnceAFrame) {
  auto data = std::make_unique<PresentationData>();
  std::string error;
  ASSERT_TRUE(decode_presentation(builtin_file(), *data, error)) << error;
  data->show_settings = {0, 0, 0};
  data->cycle_slots.mode.fill(2);
  const Comparison c = compare_runs(file_of(*data), {200, {}, 0});
  EXPECT_EQ(c.pc_fault, "");
  EXPECT_EQ(c.difference, "");
  ASSERT_EQ(c.pc.frames.size(), 200u);
  for (std::size_t k = 100; k < 200; ++k)
    EXPECT_NE(c.pc.frames[k].screen, c.pc.frames[k - 1].screen) << "frame " << k + 1;
}

// A PC that writes one port out of order is caught: the DAC's index write
// coming after the component that follows it puts the colour elsewhere.
TEST(DosExact, APortWrittenOutOfOrderIsCaught) {
  emulated_pc::PcSetup setup = player_setup();
  setup.log_port_writes = true;
  const std::vector<uint8_t> file = builtin_file();
  const Comparison exact = compare_runs(file, {150, {}, 0}, setup);
  ASSERT_EQ(exact.difference, "");
  const std::vector<emulated_pc::PortWrite>& writes = exact.pc_report.port_writes;
  const auto index = std::find_if(writes.begin() + writes.size() / 2, writes.end(),
                                  [](const emulated_pc::PortWrite& w) { return w.port == 0x3C8; });
  ASSERT_NE(index, writes.end());
  setup.log_port_writes = false;
  setup.late_port_write = static_cast<uint64_t>(index - writes.begin());
  const Comparison broken = compare_runs(file, {150, {}, 0}, setup);
  EXPECT_EQ(broken.pc_fault, "");
  EXPECT_NE(broken.difference, "");
}

}  // namespace
}  // namespace marquee::dos_test
