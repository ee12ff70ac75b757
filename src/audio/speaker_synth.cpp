#include "audio/speaker_synth.h"

#include <algorithm>
#include <cstring>

#include "audio/step_kernel.h"

namespace marquee::audio {

namespace {

constexpr uint64_t k_units_per_clock = 16;
constexpr uint32_t k_full_count = 65536;
// Counts below this give a wave of less than two samples a period, above
// 24 kHz: nothing of it but its mean is inside the band.
constexpr uint32_t k_lowest_audible_count = 50;

constexpr int k_to_filter_shift = k_step_bits - SpeakerFilter::k_fraction_bits;

// Through the filter every edge of the wave overshoots towards twice the
// level while the cone swings back; at half the gain the filtered notes
// peak near -12 dBFS (-11 to -13 dBFS from 33 to 440 Hz, lower above, where
// the small speaker gives out): out = y * k_filter_gain / 2^k_gain_bits.
constexpr int64_t k_filter_gain = 1;
constexpr int k_gain_bits = 1;

// The first sample that a step at t_units reaches.
constexpr uint64_t first_reached(uint64_t t_units) {
  const uint64_t m = samples_before(t_units);
  return m > k_step_lead ? m - k_step_lead : 0;
}

int16_t to_sample(int64_t v, int shift) {
  const int64_t rounded = (v + (int64_t{1} << (shift - 1))) >> shift;
  return static_cast<int16_t>(std::clamp<int64_t>(rounded, -32768, 32767));
}

}  // namespace

SpeakerSynth::SpeakerSynth(bool speaker_filter)
    : step_table_(step_taps(0)), filter_on_(speaker_filter) {
  queue_.reserve(1024);
  high_units_ = low_units_ = k_units_per_clock * (k_full_count / 2);
}

void SpeakerSynth::set_speaker_filter(bool on) {
  if (on == filter_on_) return;
  filter_on_ = on;
  filter_.clear();
}

void SpeakerSynth::push(uint64_t t_units, hw::SpeakerState state) {
  t_units = std::max(t_units, last_push_units_);
  last_push_units_ = t_units;
  if (queue_head_ == queue_.size()) {
    queue_.clear();
    queue_head_ = 0;
  } else if (queue_head_ >= 1024 && 2 * queue_head_ >= queue_.size()) {
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(queue_head_));
    queue_head_ = 0;
  }
  queue_.push_back({t_units, state});
  due_sample_ = std::min(due_sample_, first_reached(t_units));
}

std::size_t SpeakerSynth::render_until(uint64_t t_units, int16_t* out, std::size_t max_samples) {
  const uint64_t end = samples_before(t_units);
  std::size_t written = 0;
  while (next_sample_ < end && written < max_samples) {
    if (next_sample_ >= due_sample_) place_due_steps();
    if (next_sample_ < due_sample_ && level_ == 0 && sum_ == 0 && quiet_samples_ >= k_pending &&
        (!filter_on_ || filter_.at_rest())) {
      // At rest until the next change reaches a sample: exact silence.
      const uint64_t stop = std::min({end, next_sample_ + (max_samples - written), due_sample_});
      const auto n = static_cast<std::size_t>(stop - next_sample_);
      std::memset(out + written, 0, n * sizeof(int16_t));
      written += n;
      next_sample_ += n;
      pending_base_ = next_sample_;  // nothing is pending
      continue;
    }
    out[written++] = finish_sample();
    if (++next_sample_ - pending_base_ == k_pending_shift) {
      std::memmove(pending_, pending_ + k_pending_shift,
                   (k_pending - k_pending_shift) * sizeof(int64_t));
      std::memset(pending_ + (k_pending - k_pending_shift), 0, k_pending_shift * sizeof(int64_t));
      pending_base_ = next_sample_;
    }
  }
  return written;
}

void SpeakerSynth::place_due_steps() {
  // Every change and edge whose step reaches this sample: those up to
  // k_step_lead samples after its start. An edge of channel 2 that falls
  // on the moment of a change comes before it.
  const uint64_t limit = (next_sample_ + k_step_lead) * k_sample_units_num;
  for (;;) {
    const bool edge_due =
        state_.gate == 3 && !ultrasonic_ && next_edge_units_ * k_sample_units_den <= limit;
    const bool change_due =
        queue_head_ < queue_.size() && queue_[queue_head_].t_units * k_sample_units_den <= limit;
    if (edge_due && (!change_due || next_edge_units_ <= queue_[queue_head_].t_units)) {
      run_edge();
    } else if (change_due) {
      // A change pushed after the samples it reaches were looked at takes
      // effect at the first moment still open: just after the last one the
      // previous sample looked at.
      const Change c = queue_[queue_head_++];
      const uint64_t open =
          next_sample_ == 0
              ? 0
              : (next_sample_ - 1 + k_step_lead) * k_sample_units_num / k_sample_units_den + 1;
      apply_change(std::max(c.t_units, open), c.state);
    } else {
      break;
    }
  }
  due_sample_ = UINT64_MAX;
  if (state_.gate == 3 && !ultrasonic_) due_sample_ = first_reached(next_edge_units_);
  if (queue_head_ < queue_.size())
    due_sample_ = std::min(due_sample_, first_reached(queue_[queue_head_].t_units));
}

void SpeakerSynth::apply_change(uint64_t t_units, hw::SpeakerState state) {
  const hw::SpeakerState old = state_;
  state_ = state;
  bool restarted = false;
  if (state.divisor != old.divisor) {
    count_ = state.divisor == 0 ? k_full_count : state.divisor;
    high_units_ = static_cast<uint32_t>(k_units_per_clock * (count_ - count_ / 2));
    low_units_ = static_cast<uint32_t>(k_units_per_clock * (count_ / 2));
    ultrasonic_ = count_ < k_lowest_audible_count;
    // A count loaded while channel 2 is gated starts at once, output high.
    restarted = (state.gate & 1) != 0;
  }
  // Gate bit 0 going up restarts the count, output high.
  if ((state.gate & 1) != 0 && (old.gate & 1) == 0) restarted = true;
  if (restarted) count_start_units_ = t_units;
  if (state.gate == 3) {
    if (old.gate != 3 || restarted) pick_up_wave(t_units);
  } else if (old.gate == 3) {
    set_level(t_units, 0);
  }
}

void SpeakerSynth::pick_up_wave(uint64_t t_units) {
  if (ultrasonic_) {
    // The mean of the wave: 0 for an even count, 1/N of the level for an
    // odd one, whose high half is a clock longer.
    const auto n = static_cast<int32_t>(count_);
    set_level(t_units, k_wave_level * (n & 1) / n);
    return;
  }
  const uint64_t period = uint64_t{high_units_} + low_units_;
  const uint64_t into = (t_units - count_start_units_) % period;
  out_high_ = into < high_units_;
  next_edge_units_ = t_units + (out_high_ ? high_units_ - into : period - into);
  set_level(t_units, out_high_ ? k_wave_level : -k_wave_level);
}

void SpeakerSynth::run_edge() {
  const uint64_t t = next_edge_units_;
  out_high_ = !out_high_;
  next_edge_units_ += out_high_ ? high_units_ : low_units_;
  set_level(t, out_high_ ? k_wave_level : -k_wave_level);
}

void SpeakerSynth::set_level(uint64_t t_units, int32_t level) {
  if (level == level_) return;
  add_step(t_units, level - level_);
  level_ = level;
}

void SpeakerSynth::add_step(uint64_t t_units, int32_t delta) {
  // The step centres on sample position t / (59659 / 150); m is the first
  // sample at or after it and the phase how far before m it lies.
  const uint64_t m = samples_before(t_units);
  const uint64_t before = m * k_sample_units_num - t_units * k_sample_units_den;
  const auto phase = static_cast<uint32_t>(before * k_step_phases / k_sample_units_num);
  const int32_t* taps = step_table_ + phase * k_step_taps;
  // Taps that fall before the next sample to be written (at the very start,
  // or for a change that came late) are added to that sample, so that the
  // level still changes by exactly delta.
  int j = 0;
  int64_t early = 0;
  while (j < k_step_taps && m + j < next_sample_ + k_step_lead) early += taps[j++];
  int64_t* at = pending_ + (next_sample_ - pending_base_);
  *at += int64_t{delta} * early;
  if (j < k_step_taps) {
    at = pending_ + (m + j - k_step_lead - pending_base_);
    for (; j < k_step_taps; ++j) *at++ += int64_t{delta} * taps[j];
  }
  quiet_samples_ = 0;
}

int16_t SpeakerSynth::finish_sample() {
  int64_t& slot = pending_[next_sample_ - pending_base_];
  sum_ += slot;
  slot = 0;
  if (quiet_samples_ < k_pending) ++quiet_samples_;
  if (!filter_on_) return to_sample(sum_, k_step_bits);
  const int64_t x = (sum_ + (int64_t{1} << (k_to_filter_shift - 1))) >> k_to_filter_shift;
  const int64_t y = filter_.run(x);
  if (x == 0 && quiet_samples_ >= k_pending) filter_.settle();
  return to_sample(y * k_filter_gain, SpeakerFilter::k_fraction_bits + k_gain_bits);
}

}  // namespace marquee::audio
