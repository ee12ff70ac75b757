#include "audio/step_kernel.h"

#include <array>

namespace marquee::audio {

namespace {

constexpr int k_shape_points = 64;
constexpr int k_shape_last = 1024;
constexpr int64_t k_shape_one = int64_t{1} << 30;

// The step's value, in units of 2^-30, at x = i / 64 + (2 * f + 1) / 1024
// samples from its start at -8 (f = 0..7): between two table points.
int64_t shape_between(int i, uint32_t f) {
  if (i >= k_shape_last) return k_shape_one;
  const int64_t a = k_step_shape[i];
  const int64_t b = k_step_shape[i + 1];
  return a + (((b - a) * (2 * f + 1) + 8) >> 4);
}

struct Table {
  std::array<int32_t, k_step_phases * k_step_taps> taps{};

  Table() {
    // Phase q puts the step (q + 1/2) / 512 of a sample before sample m;
    // tap j is sample m - 7 + j, at j - 7 + (q + 1/2) / 512 samples from
    // the step, so j + 1 + (q + 1/2) / 512 from the table's start.
    for (uint32_t q = 0; q < k_step_phases; ++q) {
      int32_t* t = taps.data() + q * k_step_taps;
      int64_t before = 0;  // everything up to the first tap lands on it
      for (int j = 0; j < k_step_taps; ++j) {
        const int i = (j + 1) * k_shape_points + static_cast<int>(q >> 3);
        const int64_t at = j == k_step_taps - 1 ? k_shape_one : shape_between(i, q & 7);
        const int64_t scaled = (at + (int64_t{1} << (29 - k_step_bits))) >> (30 - k_step_bits);
        t[j] = static_cast<int32_t>(scaled - before);
        before = scaled;
      }
    }
  }
};

const Table& table() {
  static const Table t;
  return t;
}

}  // namespace

const int32_t* step_taps(uint32_t phase) {
  return table().taps.data() + (phase < k_step_phases ? phase : k_step_phases - 1) * k_step_taps;
}

}  // namespace marquee::audio
