// The way from the frames' samples to the sound card, on a simulated clock:
// the player's loop feeding a frame's samples at each frame, a little late
// by a varying amount, and a device taking blocks of its own size at its
// own rate, faster or slower than the host's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "player/audio_queue.h"

namespace {

using namespace marquee;
using namespace marquee::player;

constexpr int64_t k_rate = 48000;
constexpr int64_t k_ns = 1'000'000'000;

struct Setting {
  uint32_t block;   // the device's block
  uint32_t target;  // not yet heard before each frame
};

struct Device {
  int64_t ppm;        // the device's clock against the host's
  int64_t phase_ns;   // its first block's time
  int64_t jitter_us;  // how late its thread wakes for a block, at most
};

struct Loop {
  int64_t late_us;  // how late each frame comes, at most
  int spike_every;  // now and then a frame is later still
  int64_t spike_us;
};

struct Outcome {
  uint32_t underruns = 0;
  int64_t max_latency_ns = 0;  // a sample's time to its last moment in the device
};

// The square wave of a tune: a step every 37 samples.
int16_t wave(int64_t n) { return (n / 37) % 2 ? 6000 : -6000; }

Outcome play(const Setting& s, const Device& dev, const Loop& loop, int seconds) {
  AudioFeed feed(s.target, 16384, k_rate);
  std::mt19937 random(12345);
  std::uniform_int_distribution<int64_t> frame_late(0, loop.late_us * 1000);
  std::uniform_int_distribution<int64_t> wake_late(0, dev.jitter_us * 1000);
  // The device's block in host time, at its drifted rate.
  const double block_ns = double(s.block) * k_ns / k_rate / (1.0 + double(dev.ppm) * 1e-6);
  const double device_ns_per_sample = block_ns / s.block;
  std::vector<int16_t> chunk;
  chunk.reserve(8192);
  std::vector<int16_t> out(s.block);
  Outcome o;
  int64_t made = 0;  // samples rendered so far
  int64_t block_index = 0;
  auto block_due = [&] {
    return dev.phase_ns + static_cast<int64_t>(double(block_index) * block_ns);
  };
  int64_t wake_ns = block_due() + wake_late(random);
  for (int64_t frame = 1; frame <= int64_t{70} * seconds; ++frame) {
    const int64_t t_ns = frame * k_ns / 70;  // the frame's virtual time
    int64_t host_ns = t_ns + frame_late(random);
    if (loop.spike_every > 0 && frame % loop.spike_every == 0)
      host_ns = t_ns + loop.spike_us * 1000;
    // The device takes every block that falls due before the frame comes.
    while (wake_ns < host_ns) {
      feed.ring().take(out.data(), s.block, wake_ns);
      ++block_index;
      wake_ns = std::max(wake_ns, block_due() + wake_late(random));
    }
    const int64_t first_ns = made * k_ns / k_rate;  // the chunk's first sample's time
    const int64_t until = frame * k_rate / 70;
    chunk.clear();
    for (; made < until; ++made) chunk.push_back(wave(made));
    const uint32_t before = feed.ring().queued();
    feed.feed(chunk, host_ns);
    const uint32_t after = feed.ring().queued();
    // Queued behind what is in the queue, then at most a device block.
    auto wait_ns = [&](uint32_t ahead) {
      return static_cast<int64_t>(double(ahead + s.block) * device_ns_per_sample);
    };
    if (frame > 70)
      o.max_latency_ns = std::max({o.max_latency_ns, host_ns - first_ns + wait_ns(before),
                                   host_ns - t_ns + wait_ns(after)});
  }
  o.underruns = feed.ring().underruns();
  return o;
}

void check_queue(const Setting& player) {
  const Loop steady{1000, 0, 0};
  const Loop rough{2000, 53, 8000};  // and a frame 8 ms late every 0.75 s
  const Device devices[] = {
      {0, 0, 0},
      {200, 3'000'000, 300},
      {-200, 11'000'000, 300},
      {1000, 7'000'000, 1000},
      {-1000, 1'000'000, 1000},
      // Drivers timed by sleeps of whole milliseconds: 10 ms for a 10.7 ms
      // block runs 5.6 % fast.
      {56000, 5'000'000, 100},
      {-20000, 2'000'000, 100},
  };
  for (const Loop& loop : {steady, rough}) {
    for (const Device& dev : devices) {
      const Outcome o = play(player, dev, loop, 300);
      SCOPED_TRACE(testing::Message()
                   << "device " << dev.ppm << " ppm, waking up to " << dev.jitter_us
                   << " us late; frames up to " << loop.late_us << " us late, " << loop.spike_us
                   << " us every " << loop.spike_every);
      EXPECT_EQ(o.underruns, 0u);
      EXPECT_LE(o.max_latency_ns, 60'000'000);
    }
  }
}

TEST(AudioFeed, NeverRunsDryAndKeepsEverySampleWithin60Ms) {
  for (const uint32_t block : {k_device_block_samples, k_power_of_two_block_samples}) {
    SCOPED_TRACE(testing::Message() << "blocks of " << block);
    check_queue({block, target_ahead_samples(block)});
  }
}

// The bound by the queue's own arithmetic: the frame's samples, the
// target in front of them and the block a driver may hold, against 60 ms,
// for the block the device is asked for and the one a device that takes
// only powers of two gets; the power above that would miss it.
TEST(AudioFeed, TheLongestWaitStaysWithin60MsByTheQueuesArithmetic) {
  EXPECT_EQ(k_frame_samples_at_48khz, 686u);
  for (const uint32_t block : {k_device_block_samples, k_power_of_two_block_samples}) {
    SCOPED_TRACE(block);
    EXPECT_EQ(longest_wait_samples(block), 686 + target_ahead_samples(block) + block);
    EXPECT_LE(int64_t{longest_wait_samples(block)} * 1000, 60 * k_rate);
    EXPECT_TRUE(heard_in_time(block));
    // Room for frames up to 10 ms late before the device runs dry.
    EXPECT_GE(target_ahead_samples(block), block + k_rate / 100);
  }
  EXPECT_EQ(longest_wait_samples(768) * 1000 / k_rate, 56);
  EXPECT_FALSE(heard_in_time(1024));
}

TEST(AudioFeed, RefillsAfterAStallAndDropsARunawayQueue) {
  AudioQueueControl control(1000);
  // At the start, or after the device played everything: back to the
  // target at once, counting what the device still has.
  QueueDecision d = control.decide(300, true, 686);
  EXPECT_EQ(d.pad, 700u);
  EXPECT_FALSE(d.clear);
  // On target: nothing to correct.
  d = control.decide(1000, false, 686);
  EXPECT_EQ(d.pad + d.trim, 0u);
  // The device stalled and the queue grew: start over.
  d = control.decide(48000, false, 686);
  EXPECT_TRUE(d.clear);
  EXPECT_EQ(d.pad, 1000u);
}

TEST(SampleRing, HoldsTheLastLevelWhenShortAndCountsUnderrunsOnceFilled) {
  SampleRing ring(8, 1000);  // a sample a millisecond
  std::vector<int16_t> out(4);
  ring.take(out.data(), 4, 0);  // before anything was queued: not counted
  EXPECT_EQ(ring.underruns(), 0u);
  const int16_t s[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(ring.write(s, 10), 8u);  // what fits
  EXPECT_EQ(ring.queued(), 8u);
  ring.take(out.data(), 4, 0);
  EXPECT_EQ(out, (std::vector<int16_t>{1, 2, 3, 4}));
  // Half the block played: 4 queued and 2 of the block left.
  EXPECT_EQ(ring.ahead_of_play(2'000'000), 6u);
  EXPECT_EQ(ring.write(s + 8, 2), 2u);  // round the end of the ring
  ring.take(out.data(), 4, 0);
  ring.take(out.data(), 4, 0);
  EXPECT_EQ(out, (std::vector<int16_t>{9, 10, 10, 10}));
  EXPECT_EQ(ring.underruns(), 1u);
  ring.write(s, 3);
  ring.drop_queued();
  ring.take(out.data(), 4, 0);
  EXPECT_EQ(out, (std::vector<int16_t>{10, 10, 10, 10}));
  EXPECT_EQ(ring.queued(), 0u);
}

}  // namespace
