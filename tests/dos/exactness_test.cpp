// The show's DOS player on the model PC gives render's frames, speaker log
// and standard output byte for byte: the built-in show, every start-up
// effect and transition, a show without cycling. Each case is a test of its
// own so that they run side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "core/presentation_codec.h"
#include "dos/dos_show.h"
#include "support/read_bytes.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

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

// The files themselves: the PC's run written by render's own writers
// equals what marquee-tool render writes, byte for byte.
TEST(DosExact, WritesTheFilesRenderWrites) {
  testing::TempDir temp("dos-files");
  const std::string dump = temp.path("pc.dump"), log = temp.path("pc.speaker");
  std::string error;
  const std::vector<uint8_t> exe = dos_program_of(builtin_file());
  std::unique_ptr<emulated_pc::EmulatedPc> pc =
      emulated_pc::EmulatedPc::create(exe, player_setup(), error);
  ASSERT_NE(pc, nullptr) << error;
  std::FILE* out = std::fopen(dump.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  headless::FrameDumpWriter writer(out);
  headless::HeadlessOptions options;
  options.key_frames = {100, 101};
  options.consumers.push_back(&writer);
  const headless::HeadlessResult result =
      headless::run_headless([&](hw::Machine& machine) { pc->run(machine); }, options);
  ASSERT_EQ(std::fclose(out), 0);
  ASSERT_TRUE(writer.ok());
  EXPECT_EQ(pc->report().fault, "");
  std::FILE* speaker = std::fopen(log.c_str(), "wb");
  ASSERT_NE(speaker, nullptr);
  const std::string text = headless::format_speaker_log(result.speaker_events);
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), speaker), text.size());
  ASSERT_EQ(std::fclose(speaker), 0);

  const testing::ToolRun render = testing::tool(
      "render --key-at 100 --key-at 101 --dump " + temp.path("render.dump") + " --speaker-log " +
      temp.path("render.speaker") + " --stdout " + temp.path("render.stdout"));
  ASSERT_EQ(render.status, 0) << render.output;
  const std::vector<uint8_t> expected_dump = testing::read_bytes(temp.path("render.dump"));
  ASSERT_GT(expected_dump.size(), 100000u);
  EXPECT_TRUE(testing::read_bytes(dump) == expected_dump);
  EXPECT_EQ(testing::read_text(log), testing::read_text(temp.path("render.speaker")));
  EXPECT_EQ(result.standard_output, testing::read_bytes(temp.path("render.stdout")));
}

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
