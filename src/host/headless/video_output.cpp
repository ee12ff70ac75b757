#include "host/headless/video_output.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "hw/machine.h"
#include "hw/scale.h"

namespace marquee::headless {

namespace {

constexpr uint64_t k_captures_per_second = 70;
// Spare pictures: as many as the encoder queues, the one shown, and one
// being made.
constexpr size_t k_most_pictures = 8;

// The first video frame at or after capture k's time, k/70 s.
uint64_t first_frame_from(uint64_t k, uint64_t fps) {
  return (k * fps + k_captures_per_second - 1) / k_captures_per_second;
}

// The image spread over width x height by nearest neighbour, as
// scale_indexed spreads it, and through its palette as packed RGB, in one
// pass. An entry is stored four bytes at a time, the fourth overwritten by
// the next pixel; the last of a row is stored as three.
void scale_to_rgb(const exports::IndexedImage& image, uint32_t width, uint32_t height,
                  const hw::NearestMap& columns, const hw::NearestMap& rows,
                  std::vector<uint8_t>& out) {
  const size_t row_bytes = size_t{width} * 3;
  out.resize(row_bytes * height);
  if (width == 0 || image.width == 0 || image.height == 0) {
    std::fill(out.begin(), out.end(), uint8_t{0});
    return;
  }
  uint32_t entries[256];
  for (size_t i = 0; i < 256; ++i) {
    const exports::Rgb& c = image.palette[i];
    entries[i] = uint32_t{c[0]} | uint32_t{c[1]} << 8 | uint32_t{c[2]} << 16;
  }
  struct Packed {
    const uint8_t* from;
    const uint32_t* entries;
    uint8_t* to;
    const uint32_t* source(uint32_t s) const { return &entries[from[s]]; }
    void put(uint32_t x, const uint32_t* v) const { std::memcpy(to + size_t{3} * x, v, 4); }
  };
  struct LastPacked : Packed {
    void put(uint32_t x, const uint32_t* v) const { std::memcpy(to + size_t{3} * x, v, 3); }
  };
  hw::nearest_rows(
      rows, 0, height,
      [&](uint32_t y, uint32_t sy) {
        const Packed row{image.indices.data() + size_t{sy} * image.width, entries,
                         out.data() + y * row_bytes};
        hw::nearest_row(columns, 0, width - 1, row);
        hw::nearest_row(columns, width - 1, width, LastPacked{row});
      },
      [&](uint32_t y, uint32_t from) {
        std::memcpy(out.data() + y * row_bytes, out.data() + from * row_bytes, row_bytes);
      });
}

}  // namespace

bool VideoOutput::start(const std::string& ffmpeg, files::AtomicFile& file, const std::string& name,
                        std::optional<uint32_t> scale, std::optional<uint32_t> fps,
                        const Metadata& metadata, std::string& error) {
  name_ = name;
  block_.resize(8192);
  exports::VideoSettings settings;
  // A device or pipe named without an extension gets Matroska, which
  // streams and keeps every pixel.
  settings.container =
      exports::container_for_name(name).value_or(exports::VideoContainer::matroska);
  settings.width = width_ = scale.value_or(k_video_default_scale) * exports::k_scale_unit_width;
  settings.height = height_ = scale.value_or(k_video_default_scale) * exports::k_scale_unit_height;
  settings.fps = fps_ = fps.value_or(k_video_default_fps);
  // A file is written by name (empty for a device or pipe, which ffmpeg
  // gets as a descriptor).
  settings.output_path = output_path_ = file.temporary_path();
  settings.title = metadata.title();
  settings.artist = metadata.author();
  if (encoder_.start(ffmpeg, settings, ::fileno(file.stream()), error)) return true;
  error = name_ + ": " + error + "; nothing was written";
  return false;
}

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

exports::FrameBytes VideoOutput::picture_of(const hw::Frame& frame) {
  if (!picture_stale_ && last_picture_ != nullptr) return last_picture_;
  picture_stale_ = false;
  exports::frame_to_indexed(frame, native_);
  columns_.build(width_, native_.width);
  rows_.build(height_, native_.height);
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
  scale_to_rgb(native_, width_, height_, columns_, rows_, *picture);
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
  const exports::FrameBytes picture = picture_of(frame);
  for (; next_frame_ < end && !encoder_.failed(); ++next_frame_) encoder_.push_frame(picture);
}

bool VideoOutput::finish(std::string& error) {
  // The last frame lasts 1/F s; the sound runs to its end: the samples
  // that start before next_frame_ / F s.
  const uint64_t samples = (next_frame_ * audio::k_sample_rate_hz + fps_ - 1) / fps_;
  push_sound_until(audio::sample_start_units(samples) + 1, samples);
  if (!encoder_.finish(error)) {
    error = name_ + ": " + error + "; nothing was written";
    return false;
  }
  // ffmpeg's status alone does not say the video is there: a file it
  // removed or left empty is no video. (A device or pipe cannot be looked
  // at; what went down it is the reader's.)
  if (output_path_.empty()) return true;
  struct stat st {};
  const bool there = ::stat(output_path_.c_str(), &st) == 0;
  if (!there || st.st_size == 0) {
    error = name_ + ": ffmpeg ended as if all went well but left " +
            (there ? "the file empty" : "no file") +
            "; check the ffmpeg on the PATH; nothing was written";
    return false;
  }
  return true;
}

}  // namespace marquee::headless
