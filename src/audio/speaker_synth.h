// PC-speaker sound: from the speaker's state over virtual time to 16-bit
// mono PCM at 48 kHz. Sample n covers time n / 48000 s from t = 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hw/pit.h"

namespace marquee::audio {

inline constexpr uint32_t k_sample_rate_hz = 48000;

class SpeakerSynth {
 public:
  explicit SpeakerSynth(bool speaker_filter = true);

  // A change of the speaker's gate bits or divisor at t_units; changes come
  // in time order.
  void push(uint64_t t_units, hw::SpeakerState state);

  // Writes the samples from the next one not yet written up to (not
  // including) the first sample that starts at or after t_units, at most
  // max_samples of them. Returns how many were written.
  std::size_t render_until(uint64_t t_units, int16_t* out, std::size_t max_samples);
};

}  // namespace marquee::audio
