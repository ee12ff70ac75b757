// Real-time pacing and the audio queue's depth.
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

// A device that plays `rate` samples per frame from the queue.
struct Device {
  uint32_t queued = 0;
  void play(uint32_t n) { queued = n > queued ? 0 : queued - n; }
};

TEST(AudioQueue, PrimesThenHoldsItsDepthAgainstADriftingDevice) {
  const uint32_t per_frame = 686;                          // 48,000 / 70
  for (const uint32_t device_rate : {686u, 683u, 689u}) {  // on time, 0.5 % slow, 0.5 % fast
    AudioQueueControl control(720);
    Device dev;
    uint32_t min_depth = ~0u, max_depth = 0;
    for (int frame = 0; frame < 70 * 60; ++frame) {
      const QueueDecision d = control.decide(dev.queued, per_frame);
      if (d.clear) dev.queued = 0;
      dev.queued += per_frame - d.trim + d.pad;
      dev.play(device_rate);
      if (frame > 70 * 10) {
        min_depth = std::min(min_depth, dev.queued);
        max_depth = std::max(max_depth, dev.queued);
      }
    }
    EXPECT_EQ(control.starved(), 0u) << "device at " << device_rate << " samples a frame";
    EXPECT_GT(min_depth, 0u) << "device at " << device_rate;
    // Never more than 30 ms beyond the target.
    EXPECT_LT(max_depth, 720u + 1440u) << "device at " << device_rate;
  }
}

TEST(AudioQueue, RefillsAnEmptyQueueAndDropsARunawayOne) {
  AudioQueueControl control(720);
  QueueDecision d = control.decide(0, 686);
  EXPECT_EQ(d.pad, 720u);
  EXPECT_EQ(control.starved(), 0u);  // the first fill is not a starvation
  d = control.decide(0, 686);
  EXPECT_EQ(d.pad, 720u);
  EXPECT_EQ(control.starved(), 1u);
  d = control.decide(48000, 686);
  EXPECT_TRUE(d.clear);
  EXPECT_EQ(d.pad, 720u);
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
