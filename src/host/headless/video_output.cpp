#include "host/headless/video_output.h"

#include <algorithm>
#include <limits>

#include "hw/machine.h"

namespace marquee {

namespace {

constexpr uint64_t k_captures_per_second = 70;
// Spare pictures: as many as the encoder queues, the one shown, and one
// being made.
constexpr size_t k_most_pictures = 8;

// The first video frame at or after capture k's time, k/70 s.
uint64_t first_frame_from(uint64_t k, uint64_t fps) {
  return (k * fps + k_captures_per_second - 1) / k_captures_per_second;
}

}  // namespace

VideoOutput::VideoOutput(VideoEncoder& encoder, uint32_t width, uint32_t height, uint32_t fps)
    : encoder_(encoder), width_(width), height_(height), fps_(fps), block_(8192) {}

void VideoOutput::on_speaker(uint64_t t_units, hw::SpeakerState state) {
  synth_.push(t_units, state);
}

void VideoOutput::push_sound_until(uint64_t t_units, uint64_t max_samples) {
  while (!encoder_.failed() && synth_.next_sample() < max_samples) {
    const uint64_t room = std::min<uint64_t>(block_.size(), max_samples - synth_.next_sample());
    const size_t n = synth_.render_until(t_units, block_.data(), room);
    if (n == 0) break;
    encoder_.push_samples(block_.data(), n);
  }
}

bool VideoOutput::looks_as_before(const hw::Frame& frame) const {
  if (frame.everything_changed) return false;
  const Shown& s = last_shown_;
  if (frame.video_mode != s.video_mode || frame.blanked != s.blanked) return false;
  if (frame.blanked) return true;
  if (frame.changed_dac.any() || frame.changed_rows.any()) return false;
  if (frame.graphics()) return true;
  // The cursor and the blinking are drawn from the frame, not its change sets.
  return frame.cursor_row == s.cursor_row && frame.cursor_column == s.cursor_column &&
         frame.cursor_visible == s.cursor_visible &&
         frame.blink_shows_characters == s.blink_shows_characters &&
         frame.blink_shows_cursor == s.blink_shows_cursor;
}

FrameBytes VideoOutput::picture_of(const hw::Frame& frame) {
  if (!picture_stale_ && last_picture_ != nullptr) return last_picture_;
  picture_stale_ = false;
  frame_to_indexed(frame, native_);
  scale_indexed(native_, width_, height_, scaled_);
  // A spare picture nobody holds any more: not queued, not the last shown.
  std::shared_ptr<std::vector<uint8_t>> picture;
  for (auto& spare : spare_)
    if (spare.use_count() == 1) {
      picture = spare;
      break;
    }
  if (picture == nullptr) {
    picture = std::make_shared<std::vector<uint8_t>>();
    if (spare_.size() < k_most_pictures) spare_.push_back(picture);
  }
  picture->resize(scaled_.indices.size() * 3);
  uint8_t* out = picture->data();
  for (const uint8_t index : scaled_.indices) {
    const Rgb& c = scaled_.palette[index];
    out[0] = c[0];
    out[1] = c[1];
    out[2] = c[2];
    out += 3;
  }
  last_picture_ = picture;
  return last_picture_;
}

void VideoOutput::on_frame(const hw::Machine&, const hw::Frame& frame) {
  if (encoder_.failed()) return;
  // Every change before this capture has been heard: the samples that no
  // later change can reach are final.
  if (frame.t_units > audio::k_lookahead_units)
    push_sound_until(frame.t_units - audio::k_lookahead_units - 1,
                     std::numeric_limits<uint64_t>::max());
  // The change sets count from the capture before, which may have shown
  // no video frame: a change there makes the last picture stale too.
  if (!looks_as_before(frame)) picture_stale_ = true;
  last_shown_ = {frame.video_mode,        frame.blanked,        frame.cursor_row,
                 frame.cursor_column,     frame.cursor_visible, frame.blink_shows_characters,
                 frame.blink_shows_cursor};
  // The video frames from here to the next capture's time show this one.
  const uint64_t end = first_frame_from(uint64_t{frame.number} + 1, fps_);
  if (next_frame_ >= end) return;
  const FrameBytes picture = picture_of(frame);
  for (; next_frame_ < end && !encoder_.failed(); ++next_frame_) encoder_.push_frame(picture);
}

bool VideoOutput::finish(std::string& error) {
  // The last frame lasts 1/F s; the sound runs to its end: the samples
  // that start before next_frame_ / F s.
  const uint64_t samples = (next_frame_ * audio::k_sample_rate_hz + fps_ - 1) / fps_;
  push_sound_until(audio::sample_start_units(samples) + 1, samples);
  return encoder_.finish(error);
}

}  // namespace marquee
