// The speaker through the host's sound card: the speaker synthesis fed with
// every change of the speaker, rendered up to each frame's virtual time and
// queued for an SDL audio device (48 kHz, mono, 16-bit) that takes it from
// its own thread.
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
  // 340 ms: room for a device that stalls for a while.
  static constexpr uint32_t k_ring_samples = 16384;

  AudioOut();
  ~AudioOut();
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;

  // Opens the default device. false: no sound, with the reason in error.
  bool open(std::string& error);

  void on_speaker(uint64_t t_units, hw::SpeakerState state);
  // Queues the sound up to virtual time t_units.
  void play_until(uint64_t t_units);
  void close();

  // Blocks the device found the queue short of, once it had been filled.
  uint32_t starved() const { return feed_.ring().underruns(); }
  // Mean depth of the queue just before each frame, in samples.
  uint32_t mean_depth() const { return feed_.mean_queued(); }
  // The samples of each block the device took (0 when none opened).
  uint32_t block_samples() const { return block_; }

 private:
  static void pull(void* self, uint8_t* stream, int len);

  // Opens the device with blocks of the given size, or of the size it
  // takes instead when changes is SDL_AUDIO_ALLOW_SAMPLES_CHANGE.
  bool open_device(uint16_t block, int changes, std::string& error);

  uint32_t device_ = 0;
  uint32_t block_ = 0;
  audio::SpeakerSynth synth_{true};
  player::AudioFeed feed_{player::target_ahead_samples(player::k_device_block_samples),
                          k_ring_samples, audio::k_sample_rate_hz};
  std::vector<int16_t> chunk_;
};

}  // namespace marquee::sdl_host
