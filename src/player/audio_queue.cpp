#include "player/audio_queue.h"

#include <algorithm>

namespace marquee::player {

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

void stretch_chunk(std::vector<int16_t>& chunk, int delta) {
  if (delta == 0 || chunk.empty()) {
    if (delta > 0) chunk.assign(static_cast<size_t>(delta), 0);
    return;
  }
  const size_t count = static_cast<size_t>(delta > 0 ? delta : -delta);
  const size_t spacing = std::max<size_t>(1, chunk.size() / (count + 1));
  size_t done = 0;
  // From the end backwards, so that earlier positions stay where they were.
  size_t i = chunk.size() - 1;
  size_t next_at = chunk.size() > spacing ? chunk.size() - spacing : 0;
  while (done < count && i > 0) {
    if (i <= next_at && chunk[i] == chunk[i - 1]) {
      if (delta > 0)
        chunk.insert(chunk.begin() + static_cast<std::ptrdiff_t>(i), chunk[i]);
      else
        chunk.erase(chunk.begin() + static_cast<std::ptrdiff_t>(i));
      ++done;
      next_at = i > spacing ? i - spacing : 0;
    }
    --i;
  }
  // A wave that never stands still: at the end.
  for (; done < count; ++done) {
    if (delta > 0)
      chunk.push_back(chunk.back());
    else if (!chunk.empty())
      chunk.pop_back();
  }
}

}  // namespace marquee::player
