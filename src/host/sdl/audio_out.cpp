#include "host/sdl/audio_out.h"

#include <SDL.h>

#include <chrono>

namespace marquee::sdl_host {

namespace {

// The one clock both threads time the device's blocks on.
int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

AudioOut::AudioOut() { chunk_.reserve(8192); }

AudioOut::~AudioOut() { close(); }

bool AudioOut::open(std::string& error) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = SDL_GetError();
    return false;
  }
  // Blocks of 16 ms where the device takes them. One that takes only
  // powers of two would make them 21.3 ms, too long to be heard in time:
  // it gets 10.7 ms blocks.
  if (!open_device(player::k_device_block_samples, SDL_AUDIO_ALLOW_SAMPLES_CHANGE, error)) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  if (!player::heard_in_time(block_)) {
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    if (!open_device(player::k_power_of_two_block_samples, 0, error)) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
  }
  feed_.set_target(player::target_ahead_samples(block_));
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

bool AudioOut::open_device(uint16_t block, int changes, std::string& error) {
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(audio::k_sample_rate_hz);
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = block;
  want.callback = &AudioOut::pull;
  want.userdata = this;
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, changes);
  if (id == 0) {
    error = SDL_GetError();
    return false;
  }
  device_ = id;
  block_ = have.samples;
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
    if (n < std::size(block)) break;
  }
  feed_.feed(chunk_, now_ns());
}

// On the device's thread, once a block: SDL asks for exactly one block of
// the format opened (it converts for the card itself).
void AudioOut::pull(void* self, uint8_t* stream, int len) {
  auto* out = static_cast<AudioOut*>(self);
  const auto count = static_cast<uint32_t>(len > 0 ? len / 2 : 0);
  out->feed_.ring().take(reinterpret_cast<int16_t*>(stream), count, now_ns());
}

void AudioOut::close() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  device_ = 0;
}

}  // namespace marquee::sdl_host
