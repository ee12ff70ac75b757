// The sound on its way to the sound card. It is made on the virtual clock,
// a frame's worth at each frame, and played on the sound card's own clock,
// a device block at a time from the card's thread. The two clocks drift
// apart and the frames come a little late now and then, so the feed keeps
// the samples not yet heard near a set depth by adding or dropping a sample
// where the wave stands still: now and then against a sound card, off by
// some parts per million; a few each frame against a driver timed by
// sleeps of whole milliseconds, off by some per cent.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace marquee::player {

// The device takes 16 ms blocks: 62.5 wake-ups of its thread a second. A
// device that takes only powers of two gets 10.7 ms blocks, 94 a second:
// the next power, 21.3 ms, would keep a sample from being heard for more
// than 60 ms.
inline constexpr uint16_t k_device_block_samples = 768;
inline constexpr uint16_t k_power_of_two_block_samples = 512;
// The most a sample may wait from its time to being heard.
inline constexpr uint32_t k_longest_wait_ms = 60;
inline constexpr uint32_t k_frame_samples_at_48khz = (48000 + 69) / 70;

// Not yet heard just before each frame's samples go in: the device's block
// and 10 ms for frames that come late.
constexpr uint32_t target_ahead_samples(uint32_t block) { return block + 480; }
// The longest a sample waits, at 48 kHz, from its time to being heard: it
// goes in with its frame, up to a frame's 686 samples after it, behind the
// target's samples, and then the driver may hold the device's block before
// playing it. With 16 ms blocks 2,702 samples, 56.3 ms.
constexpr uint32_t longest_wait_samples(uint32_t block) {
  return k_frame_samples_at_48khz + target_ahead_samples(block) + block;
}
constexpr bool heard_in_time(uint32_t block) {
  return longest_wait_samples(block) * 1000 <= k_longest_wait_ms * 48000;
}

// Samples from one writer (the player's loop) to one reader (the sound
// card's thread). Neither side locks or waits for the other, and nothing is
// allocated after construction. Positions count every sample ever written
// or taken, so the reader's note of its last block can be read consistently
// by the writer.
class SampleRing {
 public:
  // capacity_samples is rounded up to a power of two.
  SampleRing(uint32_t capacity_samples, uint32_t rate_hz);

  // Writer. Appends what fits and returns how many samples that was.
  uint32_t write(const int16_t* samples, uint32_t count);
  // Writer. The reader passes over everything written so far at its next
  // block.
  void drop_queued();
  // Writer. Samples not yet heard at now_ns: those queued and what is left
  // to play of the block the reader took last (the device plays a block
  // over its own length from the moment it takes it).
  uint32_t ahead_of_play(int64_t now_ns) const;

  // Reader. Fills out with count samples at now_ns. Where the ring runs
  // short, the last sample is held (no click); once anything has been
  // written, each such block counts as an underrun.
  void take(int16_t* out, uint32_t count, int64_t now_ns);

  // Either side.
  uint32_t queued() const;
  uint32_t underruns() const { return underruns_.load(std::memory_order_relaxed); }

 private:
  std::vector<int16_t> samples_;
  uint64_t mask_;
  uint32_t rate_hz_;
  std::atomic<uint64_t> written_{0};
  std::atomic<uint64_t> read_{0};
  std::atomic<uint64_t> drop_to_{0};
  // The reader's last block, published under seq_ (odd while it changes).
  std::atomic<uint32_t> seq_{0};
  std::atomic<int64_t> last_take_ns_{0};
  std::atomic<uint32_t> last_block_{0};
  std::atomic<uint32_t> underruns_{0};
  int16_t held_ = 0;  // reader only
};

struct QueueDecision {
  uint32_t pad = 0;    // samples to add to this frame's (the level held)
  uint32_t trim = 0;   // samples to drop from this frame's
  bool clear = false;  // drop what is queued first (then pad)
};

class AudioQueueControl {
 public:
  // target_samples: the samples not yet heard wanted just before each
  // frame's samples go in.
  explicit AudioQueueControl(uint32_t target_samples) : target_(target_samples) {}

  // ahead_samples: not yet heard just before this frame's chunk_samples are
  // added; ran_dry: the device found the queue short since the last frame,
  // or nothing was queued yet.
  QueueDecision decide(uint32_t ahead_samples, bool ran_dry, uint32_t chunk_samples);

  uint32_t target() const { return target_; }
  // A new target, before anything is fed.
  void set_target(uint32_t target_samples) { target_ = target_samples; }

 private:
  uint32_t target_;
  int64_t average_x16_ = -1;  // smoothed depth, sixteenths of a sample
  // The device's drift as learnt so far, and the part of a sample not yet
  // added or dropped, both in 1/256 samples per frame.
  int64_t drift_x256_ = 0;
  int64_t owed_x256_ = 0;
};

// Adds (delta > 0) or removes (delta < 0) samples of chunk, each where the
// wave stands still so that no step is cut or doubled, spread over it.
void stretch_chunk(std::vector<int16_t>& chunk, int delta);

// The player's side of the way to the device: each frame's samples, steered
// and queued into the ring.
class AudioFeed {
 public:
  AudioFeed(uint32_t target_samples, uint32_t ring_samples, uint32_t rate_hz);

  // Queues chunk (this frame's samples, changed in place by the steering)
  // at now_ns on the clock the device's takes are timed on.
  void feed(std::vector<int16_t>& chunk, int64_t now_ns);

  SampleRing& ring() { return ring_; }
  const SampleRing& ring() const { return ring_; }
  // A new target for the depth, before anything is fed.
  void set_target(uint32_t target_samples) { control_.set_target(target_samples); }
  // Mean of the queue's depth just before each frame, in samples.
  uint32_t mean_queued() const { return feeds_ ? static_cast<uint32_t>(queued_sum_ / feeds_) : 0; }

 private:
  SampleRing ring_;
  AudioQueueControl control_;
  int16_t last_sample_ = 0;
  bool primed_ = false;
  uint32_t underruns_seen_ = 0;
  uint64_t queued_sum_ = 0;
  uint64_t feeds_ = 0;
};

}  // namespace marquee::player
