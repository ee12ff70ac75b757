// The files made of the speaker changes, written as the changes happen so
// that a run of any length keeps nothing but a block of samples: the
// speaker log and the WAV sound.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "audio/speaker_synth.h"
#include "host/headless/headless.h"

namespace marquee::headless {

// What a WAV file can hold, in words ("6 h 12 min"), and whether a run
// whose last capture is at end_units fits in one.
std::string wav_capacity_text();
bool wav_holds_run_to(uint64_t end_units);

// "t gate divisor" lines, one per change, straight to out.
class SpeakerLogWriter : public SpeakerConsumer {
 public:
  explicit SpeakerLogWriter(std::FILE* out) : out_(out) {}
  void on_speaker(uint64_t t_units, hw::SpeakerState state) override;
  bool failed() const override { return !ok_; }

 private:
  std::FILE* out_;
  bool ok_ = true;
};

// The speaker's sound from t = 0 to the last capture, mono 16-bit 48 kHz.
// Samples go out once every change that reaches them has been seen. The
// header's sizes are known only at the end: a file (seekable) gets them
// written over its provisional header; a device or FIFO needs them first,
// so it gets known_samples when the run's length is known before it
// starts, and otherwise the changes are kept until the end, never more of
// them than a WAV file holds the time of.
class WavStream : public SpeakerConsumer {
 public:
  WavStream(std::FILE* out, bool seekable, bool speaker_filter,
            std::optional<uint64_t> known_samples);
  void on_speaker(uint64_t t_units, hw::SpeakerState state) override;
  bool failed() const override { return !ok_; }
  // Writes the samples up to the capture at end_units and the header.
  // Returns false with error when the run is longer than a WAV file holds
  // or a write failed.
  bool finish(uint64_t end_units, std::string& error);

 private:
  bool streaming() const { return seekable_ || known_samples_.has_value(); }
  void render_until(uint64_t t_units);
  bool write_header(uint64_t samples);

  std::FILE* out_;
  bool seekable_;
  std::optional<uint64_t> known_samples_;
  audio::SpeakerSynth synth_;
  std::vector<SpeakerEvent> kept_;  // only when not streaming
  std::vector<int16_t> block_;
  uint8_t bytes_[2 * 8192];
  bool too_long_ = false;
  bool ok_ = true;
};

}  // namespace marquee::headless
