// PC-speaker sound: from the speaker's state over virtual time to 16-bit
// mono PCM at 48 kHz. Sample n covers time n / 48000 s from t = 0, so it
// starts at t = n * 16 * 1,193,180 / 48,000 = n * 59,659 / 150 units.
//
// The speaker cone rests in the middle while the speaker is off and swings
// to +level and -level with channel 2's output while port 61h has both gate
// bits set. Channel 2 runs in mode 3: a count N gives a square wave of
// period N timer clocks, high for N - N / 2 clocks and low for N / 2 (N = 0
// counts 65,536). Its count restarts, output high, when gate bit 0 goes up
// and when a new count is loaded; with bit 0 up and bit 1 down it counts on
// unheard, so a later bit 1 picks the wave up in its running phase.
//
// Every level change is a band-limited step (a windowed sinc, linear phase,
// so that each change sits exactly at its time on the sample grid), then
// the small-speaker filter shapes it. A step begins k_step_lead samples
// before its time: render_until looks that far ahead, and a change pushed
// after its time has been looked at is heard at the first moment still
// open (at most 7 samples, 146 us, late). All arithmetic is integer: the
// same changes give the same samples on every machine, however the
// render_until calls are cut, as long as each change is pushed in time.
//
// Not thread-safe: push and render_until must not run at the same time
// (a real-time host calls both from one thread or under one lock). push
// may grow the queue of changes; render_until never allocates. Times up to
// about 200 years of virtual time are exact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/speaker_filter.h"
#include "audio/step_kernel.h"
#include "hw/pit.h"

namespace marquee::audio {

inline constexpr uint32_t k_sample_rate_hz = 48000;
// One sample lasts k_sample_units_num / k_sample_units_den timer units.
inline constexpr uint64_t k_sample_units_num = 59659;
inline constexpr uint64_t k_sample_units_den = 150;

// Samples that start before t_units: those n with n * 59659 / 150 < t.
constexpr uint64_t samples_before(uint64_t t_units) {
  return (t_units * k_sample_units_den + k_sample_units_num - 1) / k_sample_units_num;
}
// The first unit at or after the start of sample n.
constexpr uint64_t sample_start_units(uint64_t n) {
  return (n * k_sample_units_num + k_sample_units_den - 1) / k_sample_units_den;
}

// How far past the samples it writes render_until looks for changes.
inline constexpr uint64_t k_lookahead_units =
    k_step_lead * k_sample_units_num / k_sample_units_den + 1;

// The level of channel 2's high output, in output steps: a full-scale square
// wave is painfully loud, this one swings to +-8,192 (-12 dBFS). Band-limited
// edges overshoot it: a tune peaks near -10.7 dBFS unfiltered and -12.9 dBFS
// through the filter.
inline constexpr int32_t k_wave_level = 8192;

class SpeakerSynth {
 public:
  explicit SpeakerSynth(bool speaker_filter = true);

  // A change of the speaker's gate bits or divisor at t_units; changes come
  // in time order (one before the last is taken at the last one's time).
  void push(uint64_t t_units, hw::SpeakerState state);

  // Writes the samples from the next one not yet written up to (not
  // including) the first sample that starts at or after t_units, at most
  // max_samples of them. Returns how many were written. The samples are
  // exact when every change up to k_lookahead_units after t_units has been
  // pushed first; a real-time host renders a little behind its clock.
  std::size_t render_until(uint64_t t_units, int16_t* out, std::size_t max_samples);

  // The small-speaker filter; switching it takes effect at the next sample.
  void set_speaker_filter(bool on);
  bool speaker_filter() const { return filter_on_; }

  // The index of the next sample render_until writes.
  uint64_t next_sample() const { return next_sample_; }

 private:
  struct Change {
    uint64_t t_units;
    hw::SpeakerState state;
  };

  void place_due_steps();
  void apply_change(uint64_t t_units, hw::SpeakerState state);
  void run_edge();
  void set_level(uint64_t t_units, int32_t level);
  void pick_up_wave(uint64_t t_units);
  void add_step(uint64_t t_units, int32_t delta);
  int16_t finish_sample();

  // Changes not yet reached.
  std::vector<Change> queue_;
  std::size_t queue_head_ = 0;
  uint64_t last_push_units_ = 0;

  // The speaker and channel 2.
  hw::SpeakerState state_;
  uint32_t count_ = 65536;          // the count loaded, 0 read as 65,536
  uint64_t count_start_units_ = 0;  // where the running count began, output high
  uint32_t high_units_ = 0;         // the half periods of the wave
  uint32_t low_units_ = 0;
  bool ultrasonic_ = false;  // a wave above 24 kHz: only its mean is heard
  bool out_high_ = true;
  uint64_t next_edge_units_ = 0;
  int32_t level_ = 0;

  // Band-limited steps: pending contributions to the coming samples, in
  // 1/2^k_step_bits of an output step, and their running sum. pending_[i]
  // is sample pending_base_ + i; the window moves on by k_pending_shift
  // samples at a time, so that a step's taps are one run of memory.
  static constexpr std::size_t k_pending = 64;
  static constexpr std::size_t k_pending_shift = 48;
  int64_t pending_[k_pending] = {};
  uint64_t pending_base_ = 0;
  int64_t sum_ = 0;
  uint64_t next_sample_ = 0;
  uint64_t due_sample_ = 0;     // no step reaches a sample before this one
  uint64_t quiet_samples_ = 0;  // samples since the last step, up to k_pending
  const int32_t* step_table_;

  bool filter_on_;
  SpeakerFilter filter_;
};

}  // namespace marquee::audio
