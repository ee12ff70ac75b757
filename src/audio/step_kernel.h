// The band-limited step: how a level change of one output step spreads
// over the samples from the first one at or after it.
#pragma once

#include <cstdint>

namespace marquee::audio {

inline constexpr int k_step_taps = 32;
inline constexpr uint32_t k_step_phases = 512;
// The taps of every phase sum to exactly 2^k_step_bits.
inline constexpr int k_step_bits = 20;

// The k_step_taps taps of a step that lies between phase / 512 and
// (phase + 1) / 512 of a sample before the first sample it reaches.
const int32_t* step_taps(uint32_t phase);

}  // namespace marquee::audio
