/*
 * Plays the speaker live through an SDL queue. Changes go into the synthesizer as they happen;
 * once a frame, play_until renders the samples up to that frame's time, lets the queue control
 * correct the depth, and queues the result. Without an open device both calls do nothing.
 */
#include "host/sdl/audio_out.h"

#include <SDL.h>

#include <algorithm>

namespace marquee::sdl_host {

AudioOut::AudioOut() { chunk_.reserve(8192); }

AudioOut::~AudioOut() { close(); }

bool AudioOut::open(std::string& error) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = SDL_GetError();
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(audio::k_sample_rate_hz);
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = k_device_block_samples;
  SDL_AudioSpec have{};
  // With no format changes allowed, SDL converts to what was asked for, so have needs no check.
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) {
    error = SDL_GetError();
    // close does nothing while device_ is 0, so the subsystem must be released here.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  device_ = id;
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void AudioOut::on_speaker(uint64_t t_units, hw::SpeakerState state) {
  if (device_ != 0) synth_.push(t_units, state);
}

void AudioOut::play_until(uint64_t t_units) {
  if (device_ == 0) return;
  chunk_.clear();
  int16_t block[2048];
  for (;;) {
    const size_t n = synth_.render_until(t_units, block, std::size(block));
    chunk_.insert(chunk_.end(), block, block + n);
    // A block that is not full means the synthesizer has reached t_units.
    if (n < std::size(block)) break;
  }
  // SDL counts bytes, the control samples. The depth is taken before this chunk is added.
  const auto queued = static_cast<uint32_t>(SDL_GetQueuedAudioSize(device_) / sizeof(int16_t));
  depth_sum_ += queued;
  ++feeds_;
  const player::QueueDecision d = control_.decide(queued, static_cast<uint32_t>(chunk_.size()));
  if (d.clear) SDL_ClearQueuedAudio(device_);
  if (d.trim > 0) player::stretch_chunk(chunk_, -static_cast<int>(d.trim));
  if (d.pad > 0) {
    // A pad at least as long as the chunk goes in front as a constant level: 720 onto 686 samples
    // gives 1406. A smaller one is spread by stretching.
    if (d.pad >= chunk_.size()) {
      // Filling an empty queue: hold the level the speaker was left at.
      chunk_.insert(chunk_.begin(), d.pad, chunk_.empty() ? last_sample_ : chunk_.front());
    } else {
      player::stretch_chunk(chunk_, static_cast<int>(d.pad));
    }
  }
  if (chunk_.empty()) return;
  last_sample_ = chunk_.back();
  SDL_QueueAudio(device_, chunk_.data(), static_cast<Uint32>(chunk_.size() * sizeof(int16_t)));
}

void AudioOut::close() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  device_ = 0;
}

}  // namespace marquee::sdl_host
