#include "host/sdl/audio_queue.h"

#include <algorithm>

namespace marquee::sdl_host {

QueueDecision AudioQueueControl::decide(uint32_t queued, uint32_t chunk) {
  QueueDecision d;
  if (queued == 0) {
    // Empty: at the start, or the device has played out everything (the
    // host was stopped). Fill up to the target at once.
    if (primed_) ++starved_;
    primed_ = true;
    average_x16_ = int64_t{target_} * 16;
    d.pad = target_;
    return d;
  }
  primed_ = true;
  // Far too deep (the device stalled, then took nothing): start over.
  if (queued > 3 * target_ + chunk) {
    average_x16_ = int64_t{target_} * 16;
    d.clear = true;
    d.pad = target_;
    return d;
  }
  // The depth swings by the device's own block size from one frame to the
  // next; steer on its average.
  if (average_x16_ < 0) average_x16_ = int64_t{queued} * 16;
  average_x16_ += (int64_t{queued} * 16 - average_x16_) / 16;
  const int64_t error = average_x16_ / 16 - target_;
  const int64_t dead_band = target_ / 3;
  const auto step = static_cast<uint32_t>(std::max<uint32_t>(1, chunk / 100));
  if (error > dead_band)
    d.trim = std::min<uint32_t>(step, chunk);
  else if (error < -dead_band)
    d.pad = step;
  return d;
}

}  // namespace marquee::sdl_host
