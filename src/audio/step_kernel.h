// The band-limited step: how a level change of one output step spreads
// over the samples around it. Linear phase, so the step is centred exactly
// on its time; it starts k_step_lead samples before the first sample at or
// after the change.
#pragma once

#include <cstdint>

namespace marquee::audio {

inline constexpr int k_step_taps = 16;
inline constexpr int k_step_lead = 7;
inline constexpr uint32_t k_step_phases = 512;
// The taps of every phase sum to exactly 2^k_step_bits, so that a step of
// d output steps adds exactly d to the level once it has passed.
inline constexpr int k_step_bits = 20;

// The step's shape from -8 to +8 samples, 64 points a sample, in units of
// 2^-30 of the step (step_table.cpp, written by make_step_table.py).
extern const int32_t k_step_shape[1025];

// The k_step_taps taps, for the samples from m - k_step_lead on, of a step
// that lies between phase / 512 and (phase + 1) / 512 of a sample before m,
// the first sample at or after it.
const int32_t* step_taps(uint32_t phase);

}  // namespace marquee::audio
