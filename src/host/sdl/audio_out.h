// The speaker through the host's sound card: the speaker synthesis fed with
// every change of the speaker, rendered up to each frame's virtual time and
// queued to an SDL audio device (48 kHz, mono, 16-bit).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/speaker_synth.h"
#include "player/audio_queue.h"

namespace marquee::sdl_host {

class AudioOut {
 public:
  // Depth of the queue just before each frame's samples: 15 ms. With the
  // frame's own 14.3 ms and the device's 5.3 ms block on top, a sample is
  // heard 25 to 40 ms after its virtual time comes round.
  static constexpr uint32_t k_target_samples = 720;
  static constexpr uint16_t k_device_block_samples = 256;

  AudioOut();
  ~AudioOut();
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;

  // Opens the default device. false: no sound, with the reason in error.
  bool open(std::string& error);
  bool is_open() const { return device_ != 0; }

  void on_speaker(uint64_t t_units, hw::SpeakerState state);
  // Queues the sound up to virtual time t_units.
  void play_until(uint64_t t_units);
  void close();

  uint32_t starved() const { return control_.starved(); }
  // Mean depth of the queue just before each frame, in samples.
  uint32_t mean_depth() const { return feeds_ ? static_cast<uint32_t>(depth_sum_ / feeds_) : 0; }

 private:
  uint32_t device_ = 0;
  audio::SpeakerSynth synth_{true};
  player::AudioQueueControl control_{k_target_samples};
  std::vector<int16_t> chunk_;
  int16_t last_sample_ = 0;
  uint64_t depth_sum_ = 0;
  uint64_t feeds_ = 0;
};

}  // namespace marquee::sdl_host
