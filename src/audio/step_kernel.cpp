#include "audio/step_kernel.h"

#include <array>

namespace marquee::audio {

namespace {

struct Table {
  std::array<int32_t, k_step_phases * k_step_taps> taps{};
  Table() {
    for (uint32_t p = 0; p < k_step_phases; ++p) taps[p * k_step_taps] = int32_t{1} << k_step_bits;
  }
};

const Table& table() {
  static const Table t;
  return t;
}

}  // namespace

const int32_t* step_taps(uint32_t phase) { return table().taps.data() + phase * k_step_taps; }

}  // namespace marquee::audio
