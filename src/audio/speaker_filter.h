// The small speaker of a PC: a cone that barely moves below its resonance
// and a paper cone and a little box that give out above a few kilohertz.
// Modelled as a second-order Butterworth high-pass at 120 Hz followed by a
// second-order Butterworth low-pass at 4.5 kHz, at 48 kHz, in integer
// arithmetic so that it runs the same everywhere.
#pragma once

#include <cstdint>

namespace marquee::audio {

// A biquad in direct form I with coefficients in units of 2^-30.
struct Biquad {
  int64_t b0, b1, b2, a1, a2;
  int64_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;

  int64_t run(int64_t x) {
    const int64_t acc = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    const int64_t y = (acc + (int64_t{1} << 29)) >> 30;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
  bool at_rest() const { return (x1 | x2 | y1 | y2) == 0; }
  void clear() { x1 = x2 = y1 = y2 = 0; }
};

class SpeakerFilter {
 public:
  // x and the result in units of 2^-k_fraction_bits of an output step.
  static constexpr int k_fraction_bits = 14;

  int64_t run(int64_t x);
  // With the input at rest, brings the filter to rest once what it still
  // holds is far below an output step. Returns true when it is at rest.
  bool settle();
  void clear();
  bool at_rest() const { return high_pass_.at_rest() && low_pass_.at_rest(); }

 private:
  // fc 120 Hz and 4.5 kHz, Q 1/sqrt(2). The high-pass taps sum to exactly
  // 0 and the low-pass taps to exactly 1 - a1 - a2: no DC gets through the
  // first, all of it through the second.
  Biquad high_pass_{1061881538, -2123763076, 1061881538, -2123632067, 1050152262};
  Biquad low_pass_{64959778, 129919556, 64959778, -1281954717, 468052005};
};

}  // namespace marquee::audio
