#include "audio/speaker_filter.h"

#include <initializer_list>

namespace marquee::audio {

namespace {

constexpr int64_t clamp(int64_t v, int64_t limit) {
  return v < -limit ? -limit : v > limit ? limit : v;
}

}  // namespace

int64_t SpeakerFilter::run(int64_t x) {
  // A band-limited wave stays well inside 2^28 and its high-passed form
  // inside 2^29.5; the clamps keep every product of the biquads inside 64
  // bits whatever comes in.
  const int64_t h = high_pass_.run(clamp(x, int64_t{1} << 28));
  return low_pass_.run(clamp(h, int64_t{3} << 28));
}

bool SpeakerFilter::settle() {
  // Rounding can leave a direct-form filter holding a small constant (up
  // to 1/8 of an output step for this high-pass) or a small cycle for ever
  // once its input stops. Below a quarter of an output step, where every
  // sample already rounds to 0, the rest is dropped: silence is exact zero.
  constexpr int64_t k_limit = int64_t{1} << (k_fraction_bits - 2);
  auto small = [](int64_t v) { return v > -k_limit && v < k_limit; };
  for (const Biquad* b : {&high_pass_, &low_pass_})
    if (!small(b->x1) || !small(b->x2) || !small(b->y1) || !small(b->y2)) return false;
  clear();
  return true;
}

void SpeakerFilter::clear() {
  high_pass_.clear();
  low_pass_.clear();
}

}  // namespace marquee::audio
