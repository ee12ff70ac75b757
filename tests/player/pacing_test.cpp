// Real-time pacing, and the corrections that keep the audio queue's depth.
#include <gtest/gtest.h>

#include <vector>

#include "hw/machine.h"
#include "player/audio_queue.h"
#include "player/pacer.h"

namespace {

using namespace marquee;
using namespace marquee::player;

TEST(Pacer, FramesFallDueAtTheirOwnTimes) {
  EXPECT_EQ(units_to_ns(hw::k_units_per_second), k_ns_per_second);
  EXPECT_EQ(units_to_ns(hw::retrace_start(70)), k_ns_per_second);
  // No overflow a day into a show.
  EXPECT_EQ(units_to_ns(hw::k_units_per_second * 86400), 86400 * k_ns_per_second);
  Pacer pacer;
  pacer.start(0, 5'000'000'000);
  EXPECT_EQ(pacer.due(hw::retrace_start(7), 5'000'000'000), 5'100'000'000);
  // A little late: the frame keeps its time, the next one is not moved.
  EXPECT_EQ(pacer.due(hw::retrace_start(7), 5'140'000'000), 5'100'000'000);
  EXPECT_EQ(pacer.rebases(), 0u);
}

TEST(Pacer, FallingFarBehindMovesTheTimeBaseInsteadOfCatchingUp) {
  Pacer pacer;
  pacer.start(0, 0);
  // The host was stopped for two seconds at frame 70.
  const HostNs resumed = 3 * k_ns_per_second;
  EXPECT_EQ(pacer.due(hw::retrace_start(70), resumed), resumed);
  EXPECT_EQ(pacer.rebases(), 1u);
  // The frames after it come at their usual spacing from then on.
  EXPECT_EQ(pacer.due(hw::retrace_start(77), resumed), resumed + 100'000'000);
  EXPECT_EQ(pacer.rebases(), 1u);
}

TEST(StretchChunk, AddsAndDropsSamplesWhereTheWaveStandsStill) {
  // A square wave: steps every 10 samples.
  std::vector<int16_t> wave;
  for (int i = 0; i < 100; ++i) wave.push_back((i / 10) % 2 ? 1000 : -1000);
  auto steps = [](const std::vector<int16_t>& w) {
    int n = 0;
    for (size_t i = 1; i < w.size(); ++i) n += w[i] != w[i - 1];
    return n;
  };
  for (int delta : {3, -3, 1, -1}) {
    std::vector<int16_t> w = wave;
    stretch_chunk(w, delta);
    EXPECT_EQ(w.size(), wave.size() + delta) << delta;
    EXPECT_EQ(steps(w), steps(wave)) << "a step was cut or doubled with delta " << delta;
  }
}

}  // namespace
