#include "host/headless/speaker_outputs.h"

#include <algorithm>

#include "audio/speaker_log.h"
#include "audio/wav_writer.h"

namespace marquee::headless {

std::string wav_capacity_text() {
  // Whole minutes, rounded down so that the text never promises more than fits: 372 minutes read
  // as "6 h 12 min".
  const uint64_t minutes = audio::k_wav_max_samples / (uint64_t{audio::k_sample_rate_hz} * 60);
  return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

bool wav_holds_run_to(uint64_t end_units) {
  return audio::samples_before(end_units) <= audio::k_wav_max_samples;
}

void SpeakerLogWriter::on_speaker(uint64_t t_units, hw::SpeakerState state) {
  char line[64];
  const size_t n = audio::speaker_log_line(t_units, state, line);
  if (ok_ && std::fwrite(line, 1, n, out_) != n) ok_ = false;
}

WavStream::WavStream(std::FILE* out, bool seekable, bool speaker_filter,
                     std::optional<uint64_t> known_samples)
    : out_(out),
      seekable_(seekable),
      known_samples_(known_samples),
      synth_(speaker_filter),
      block_(8192) {
  // A file gets a provisional header, written over at the end.
  if (streaming()) ok_ = write_header(known_samples_.value_or(0));
}

bool WavStream::write_header(uint64_t samples) {
  const auto h = audio::wav_header(audio::k_sample_rate_hz, static_cast<uint32_t>(samples));
  return std::fwrite(h.data(), 1, h.size(), out_) == h.size();
}

void WavStream::on_speaker(uint64_t t_units, hw::SpeakerState state) {
  if (too_long_) return;
  if (audio::samples_before(t_units) > audio::k_wav_max_samples) {
    // The run is already longer than the file can hold: finish says so.
    too_long_ = true;
    kept_ = {};
    return;
  }
  if (!streaming()) {
    kept_.push_back({t_units, state});
    return;
  }
  synth_.push(t_units, state);
  // Every change before t_units has been seen: the samples that no later
  // change can reach are final.
  if (t_units > audio::k_lookahead_units) render_until(t_units - audio::k_lookahead_units - 1);
}

// Renders in blocks until the samples before t_units are out or a write fails. The synthesizer
// keeps the position, so successive calls continue where the last one ended.
void WavStream::render_until(uint64_t t_units) {
  while (ok_ && synth_.next_sample() < audio::samples_before(t_units)) {
    const size_t n = synth_.render_until(t_units, block_.data(), block_.size());
    if (n == 0) break;
    for (size_t i = 0; i < n; ++i) {
      // WAV samples are little-endian, so the bytes are split by hand: -2 becomes 0xFFFE and goes
      // out as FE FF. bytes_ has room for two bytes per sample of block_; the two sizes must
      // change together.
      const auto v = static_cast<uint16_t>(block_[i]);
      bytes_[2 * i] = static_cast<uint8_t>(v);
      bytes_[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    if (std::fwrite(bytes_, 2, n, out_) != n) ok_ = false;
  }
}

bool WavStream::finish(uint64_t end_units, std::string& error) {
  const uint64_t total = audio::samples_before(end_units);
  if (too_long_ || total > audio::k_wav_max_samples) {
    error = "the run lasted longer than a WAV file holds (" + wav_capacity_text() +
            "); give --frames to stop it sooner; nothing was written";
    return false;
  }
  // Nothing has been written yet in this case: the header goes out with the true total, then the
  // kept changes are replayed into the synthesizer for render_until below.
  if (!streaming()) {
    ok_ = write_header(total);
    for (const SpeakerEvent& e : kept_) synth_.push(e.t_units, e.state);
    kept_ = {};
  } else if (known_samples_ && *known_samples_ != total) {
    error = "the run ended at another time than its --frames said; the sound was not written";
    return false;
  }
  render_until(end_units);
  // The second header has the same size as the provisional one and covers it exactly, leaving the
  // samples after it untouched.
  if (ok_ && seekable_) ok_ = std::fseek(out_, 0, SEEK_SET) == 0 && write_header(total);
  if (!ok_) error = "cannot write the sound (disk full?); nothing was written";
  return ok_;
}

}  // namespace marquee::headless
