// Keeps the audio device's queue near a set depth while the sound is made
// on the virtual clock and played on the sound card's: the two drift apart
// by some parts per million, and the queue empties whenever the host falls
// behind. Corrections are a few samples per frame, too small to hear.
#pragma once

#include <cstdint>
#include <vector>

namespace marquee::player {

struct QueueDecision {
  uint32_t pad = 0;    // samples to add after this frame's (the last one repeated)
  uint32_t trim = 0;   // samples to drop from the end of this frame's
  bool clear = false;  // drop what is queued first (then pad)
};

class AudioQueueControl {
 public:
  // target_samples: the depth wanted just before each frame's samples go in.
  explicit AudioQueueControl(uint32_t target_samples) : target_(target_samples) {}

  // queued_samples: still queued just before this frame's chunk_samples are
  // added.
  QueueDecision decide(uint32_t queued_samples, uint32_t chunk_samples);

  uint32_t target() const { return target_; }
  // Feeds that found the queue empty after it had been filled once.
  uint32_t starved() const { return starved_; }

 private:
  uint32_t target_;
  int64_t average_x16_ = -1;  // smoothed depth, sixteenths of a sample
  bool primed_ = false;
  uint32_t starved_ = 0;
};

// Adds (delta > 0) or removes (delta < 0) samples of chunk, each where the
// wave stands still so that no step is cut or doubled, spread over it.
void stretch_chunk(std::vector<int16_t>& chunk, int delta);

}  // namespace marquee::player
