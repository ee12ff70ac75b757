// --video: the captures, resampled by time to the video's frame rate and
// scaled, and the speaker's sound (through the small-speaker filter), fed
// to ffmpeg as the run makes them.
//
// Capture k is shown from k/70 s and sample n plays at n/48000 s, both
// from t = 0. Video frame j, at j/F s, shows the last capture at or before
// that time; frame 0, before any capture, shows capture 1. N captures at
// 70 frames a second make N + 1 video frames, ending at (N + 1)/70 s, and
// the sound runs to the end of the last frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/speaker_synth.h"
#include "core/presentation.h"
#include "export/frame_image.h"
#include "export/video_encoder.h"
#include "files/atomic_file.h"
#include "host/headless/headless.h"
#include "hw/scale.h"

namespace marquee::headless {

inline constexpr uint32_t k_video_default_scale = 4;
inline constexpr uint32_t k_video_default_fps = 70;

class VideoOutput : public FrameConsumer, public SpeakerConsumer {
 public:
  // Starts the program at ffmpeg making the video file stands for (the
  // output named `name`), at --scale and --fps when given, tagged with the
  // show's title and author. False with error, naming the file, when
  // ffmpeg cannot be started.
  bool start(const std::string& ffmpeg, files::AtomicFile& file, const std::string& name,
             std::optional<uint32_t> scale, std::optional<uint32_t> fps, const Metadata& metadata,
             std::string& error);

  void on_frame(const hw::Machine& machine, const hw::Frame& frame) override;
  void on_speaker(uint64_t t_units, hw::SpeakerState state) override;
  bool failed() const override { return encoder_.failed(); }

  // The sound to the end of the last video frame, then the file finished
  // by ffmpeg. False with error, naming the file, when it was not.
  bool finish(std::string& error);

 private:
  void push_sound_until(uint64_t t_units, uint64_t max_samples);
  // Whether the capture shows what the one before it showed.
  bool looks_as_before(const hw::Frame& frame) const;
  exports::FrameBytes picture_of(const hw::Frame& frame);

  exports::VideoEncoder encoder_;
  std::string name_;
  std::string output_path_;  // the file ffmpeg writes; empty for a device or pipe
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t fps_ = k_video_default_fps;
  uint64_t next_frame_ = 0;  // the next video frame to be written
  audio::SpeakerSynth synth_{true};
  std::vector<int16_t> block_;
  exports::IndexedImage native_;
  // The source column of each video column and row of each video row.
  hw::NearestMap columns_, rows_;
  // The picture last made, and whether a capture since has changed what
  // the screen shows: until one does, every capture shows the same bytes.
  exports::FrameBytes last_picture_;
  bool picture_stale_ = true;
  std::vector<std::shared_ptr<std::vector<uint8_t>>> spare_;
  // What the last capture showed beyond its change sets.
  struct Shown {
    uint8_t video_mode = 0;
    bool blanked = false;
    uint32_t cursor_row = 0, cursor_column = 0;
    bool cursor_visible = false;
    bool blink_shows_characters = true, blink_shows_cursor = true;
  } last_shown_;
};

}  // namespace marquee::headless
