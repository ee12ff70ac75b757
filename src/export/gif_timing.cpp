#include "export/gif_timing.h"

#include <algorithm>

namespace marquee::exports {

namespace {

constexpr uint64_t k_captures_per_second = 70;

// n / d seconds in hundredths, rounded to nearest (halves up).
constexpr uint64_t round_cs(uint64_t n, uint64_t d) { return (200 * n + d) / (2 * d); }

}  // namespace

GifClock::GifClock(uint32_t fps) : fps_(std::clamp<uint32_t>(fps, 1, k_gif_max_fps)) {}

std::optional<uint64_t> GifClock::frame_start_cs(uint32_t k) const {
  if (k == 0) return std::nullopt;
  // In units of 1/(70 F) s, capture k starts at (k-1) F and frame j at 70 j:
  // the first frame at or after the capture's start shows it if it is due
  // before the next capture starts.
  const uint64_t capture_start = uint64_t{k - 1} * fps_;
  const uint64_t j = (capture_start + k_captures_per_second - 1) / k_captures_per_second;
  if (k_captures_per_second * j >= capture_start + fps_) return std::nullopt;
  return due_cs(j);
}

uint64_t GifClock::due_cs(uint64_t j) const { return round_cs(j, fps_); }

uint64_t GifClock::capture_of(uint64_t j) const { return k_captures_per_second * j / fps_ + 1; }

uint64_t GifClock::frames_within(uint32_t n) const {
  // Frames j with 70 j < n F.
  const uint64_t end = uint64_t{n} * fps_;
  return (end + k_captures_per_second - 1) / k_captures_per_second;
}

uint64_t GifClock::end_cs(uint32_t n) { return round_cs(n, k_captures_per_second); }

bool GifDelays::keeps(uint64_t start_cs) const {
  return kept_ == 0 || start_cs >= last_cs_ + k_gif_min_delay_cs;
}

std::optional<uint64_t> GifDelays::keep(uint64_t start_cs) {
  std::optional<uint64_t> final_delay;
  if (kept_ >= 2) final_delay = last_cs_ - previous_cs_;
  previous_cs_ = last_cs_;
  last_cs_ = start_cs;
  ++kept_;
  return final_delay;
}

GifDelays::Ending GifDelays::finish(uint64_t end_cs) const {
  Ending e;
  // Kept frames start before the end; the clamp keeps a caller's mistake
  // from wrapping round.
  const uint64_t end = std::max(end_cs, last_cs_);
  if (kept_ >= 2 && end - last_cs_ < k_gif_min_delay_cs) {
    e.drop_last = true;
    e.before_last_cs = end - previous_cs_;
    return e;
  }
  if (kept_ >= 2) e.before_last_cs = last_cs_ - previous_cs_;
  e.last_cs = end - last_cs_;
  return e;
}

}  // namespace marquee::exports
