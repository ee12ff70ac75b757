#include "player/audio_queue.h"

#include <algorithm>
#include <limits>

namespace marquee::player {

namespace {

uint32_t power_of_two_at_least(uint32_t n) {
  uint32_t p = 1;
  while (p < n && p < (1u << 30)) p <<= 1;
  return p;
}

}  // namespace

SampleRing::SampleRing(uint32_t capacity_samples, uint32_t rate_hz)
    : samples_(power_of_two_at_least(capacity_samples)),
      mask_(samples_.size() - 1),
      rate_hz_(rate_hz) {}

uint32_t SampleRing::write(const int16_t* samples, uint32_t count) {
  const uint64_t w = written_.load(std::memory_order_relaxed);
  // Acquire: the reader is done with every slot before its position.
  const uint64_t r = read_.load(std::memory_order_acquire);
  const uint64_t room = samples_.size() - (w - r);
  const auto n = static_cast<uint32_t>(std::min<uint64_t>(count, room));
  for (uint32_t i = 0; i < n; ++i) samples_[(w + i) & mask_] = samples[i];
  written_.store(w + n, std::memory_order_release);
  return n;
}

void SampleRing::drop_queued() {
  drop_to_.store(written_.load(std::memory_order_relaxed), std::memory_order_release);
}

uint32_t SampleRing::queued() const {
  const uint64_t r = read_.load(std::memory_order_acquire);
  const uint64_t w = written_.load(std::memory_order_acquire);
  return w > r ? static_cast<uint32_t>(std::min<uint64_t>(w - r, samples_.size())) : 0;
}

uint32_t SampleRing::ahead_of_play(int64_t now_ns) const {
  uint64_t r;
  int64_t took_ns;
  uint32_t block;
  for (;;) {
    const uint32_t before = seq_.load(std::memory_order_acquire);
    r = read_.load(std::memory_order_relaxed);
    took_ns = last_take_ns_.load(std::memory_order_relaxed);
    block = last_block_.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if ((before & 1u) == 0 && seq_.load(std::memory_order_relaxed) == before) break;
  }
  const uint64_t w = written_.load(std::memory_order_relaxed);
  const uint64_t queued = w > r ? w - r : 0;
  // What the device has played of its last block since it took it.
  const int64_t block_ns = int64_t{block} * 1'000'000'000 / rate_hz_;
  const int64_t elapsed_ns = std::clamp<int64_t>(now_ns - took_ns, 0, block_ns);
  const auto played = static_cast<uint64_t>(elapsed_ns * rate_hz_ / 1'000'000'000);
  const uint64_t left = block > played ? block - played : 0;
  return static_cast<uint32_t>(
      std::min<uint64_t>(queued + left, std::numeric_limits<uint32_t>::max()));
}

void SampleRing::take(int16_t* out, uint32_t count, int64_t now_ns) {
  uint64_t r = read_.load(std::memory_order_relaxed);
  const uint64_t w = written_.load(std::memory_order_acquire);
  const uint64_t drop_to = drop_to_.load(std::memory_order_acquire);
  if (drop_to > r) r = std::min(drop_to, w);
  const auto n = static_cast<uint32_t>(std::min<uint64_t>(count, w - r));
  for (uint32_t i = 0; i < n; ++i) out[i] = samples_[(r + i) & mask_];
  if (n > 0) held_ = out[n - 1];
  std::fill(out + n, out + count, held_);
  if (n < count && w > 0) underruns_.fetch_add(1, std::memory_order_relaxed);
  const uint32_t seq = seq_.load(std::memory_order_relaxed);
  seq_.store(seq + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  read_.store(r + n, std::memory_order_release);
  last_take_ns_.store(now_ns, std::memory_order_relaxed);
  last_block_.store(count, std::memory_order_relaxed);
  seq_.store(seq + 2, std::memory_order_release);
}

QueueDecision AudioQueueControl::decide(uint32_t ahead, bool ran_dry, uint32_t chunk) {
  QueueDecision d;
  const int64_t target = target_;
  if (ran_dry) {
    // At the start, or the device played out everything (the host was
    // stopped): back to the target at once.
    average_x16_ = target * 16;
    owed_x256_ = 0;
    d.pad = ahead < target_ ? target_ - ahead : 0;
    return d;
  }
  // Far too deep (the device stalled, then took nothing): start over.
  if (ahead > 3 * target + chunk) {
    average_x16_ = target * 16;
    owed_x256_ = 0;
    d.clear = true;
    d.pad = target_;
    return d;
  }
  // Each reading is late by however late its frame came; steer on their
  // average. The learnt drift carries the steady correction, so that the
  // depth itself settles on the target: a sound card is off by some parts
  // per million; a driver that sleeps whole milliseconds for its blocks by
  // some per cent.
  if (average_x16_ < 0) average_x16_ = int64_t{ahead} * 16;
  average_x16_ += (int64_t{ahead} * 16 - average_x16_) / 8;
  const int64_t short_x16 = target * 16 - average_x16_;
  const int64_t most_x256 = int64_t{chunk} * 256 / 10;
  drift_x256_ = std::clamp<int64_t>(drift_x256_ + short_x16 / 16, -most_x256, most_x256);
  owed_x256_ += std::clamp<int64_t>(drift_x256_ + short_x16 * 2, -most_x256, most_x256);
  const int64_t whole = owed_x256_ / 256;
  owed_x256_ -= whole * 256;
  if (whole > 0)
    d.pad = static_cast<uint32_t>(whole);
  else if (whole < 0)
    d.trim = static_cast<uint32_t>(std::min<int64_t>(-whole, chunk));
  return d;
}

void stretch_chunk(std::vector<int16_t>& chunk, int delta) {
  if (delta == 0 || chunk.empty()) {
    if (delta > 0) chunk.assign(static_cast<size_t>(delta), 0);
    return;
  }
  const size_t count = static_cast<size_t>(delta > 0 ? delta : -delta);
  const size_t spacing = std::max<size_t>(1, chunk.size() / (count + 1));
  size_t done = 0;
  // From the end backwards, so that earlier positions stay where they were.
  size_t i = chunk.size() - 1;
  size_t next_at = chunk.size() > spacing ? chunk.size() - spacing : 0;
  while (done < count && i > 0) {
    if (i <= next_at && chunk[i] == chunk[i - 1]) {
      if (delta > 0)
        chunk.insert(chunk.begin() + static_cast<std::ptrdiff_t>(i), chunk[i]);
      else
        chunk.erase(chunk.begin() + static_cast<std::ptrdiff_t>(i));
      ++done;
      next_at = i > spacing ? i - spacing : 0;
    }
    --i;
  }
  // A wave that never stands still: at the end.
  for (; done < count; ++done) {
    if (delta > 0)
      chunk.push_back(chunk.back());
    else if (!chunk.empty())
      chunk.pop_back();
  }
}

AudioFeed::AudioFeed(uint32_t target_samples, uint32_t ring_samples, uint32_t rate_hz)
    : ring_(ring_samples, rate_hz), control_(target_samples) {}

void AudioFeed::feed(std::vector<int16_t>& chunk, int64_t now_ns) {
  const uint32_t underruns = ring_.underruns();
  const bool ran_dry = !primed_ || underruns != underruns_seen_;
  underruns_seen_ = underruns;
  queued_sum_ += ring_.queued();
  ++feeds_;
  const QueueDecision d =
      control_.decide(ring_.ahead_of_play(now_ns), ran_dry, static_cast<uint32_t>(chunk.size()));
  if (d.clear) ring_.drop_queued();
  if (d.trim > 0) stretch_chunk(chunk, -static_cast<int>(d.trim));
  if (d.pad > 0) {
    if (ran_dry || d.clear) {
      // Filling an empty queue: hold the level the speaker was left at.
      chunk.insert(chunk.begin(), d.pad, chunk.empty() ? last_sample_ : chunk.front());
    } else {
      stretch_chunk(chunk, static_cast<int>(d.pad));
    }
  }
  if (chunk.empty()) return;
  primed_ = true;
  last_sample_ = chunk.back();
  ring_.write(chunk.data(), static_cast<uint32_t>(chunk.size()));
}

}  // namespace marquee::player
