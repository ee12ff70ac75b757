// The video files render makes through ffmpeg: the container a name asks
// for, and the command line that encodes the frames and the sound into it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marquee::exports {

enum class VideoContainer {
  mp4,       // H.264 in 4:2:0 with AAC: every player and site takes it
  webm,      // VP9 with Opus: the web's open pair
  matroska,  // FFV1 with FLAC: lossless, every pixel and sample kept
};

// The container a file name's extension (.mp4, .webm, .mkv, in any case)
// asks for; none for any other name.
std::optional<VideoContainer> container_for_name(std::string_view path);
// The extensions in the order they are offered in messages.
inline constexpr std::string_view k_video_extensions[] = {".mp4", ".webm", ".mkv"};

// The sound that goes with the frames: mono 16-bit little-endian samples.
inline constexpr uint32_t k_video_sample_rate_hz = 48000;

// The descriptors ffmpeg reads the frames and the sound from, and writes a
// streamed output to.
inline constexpr int k_video_frames_fd = 3;
inline constexpr int k_video_sound_fd = 4;
inline constexpr int k_video_output_fd = 5;

struct VideoSettings {
  VideoContainer container = VideoContainer::mp4;
  uint32_t width = 0;  // even, as 4:2:0 needs
  uint32_t height = 0;
  uint32_t fps = 70;
  // Where the file goes: a path (a regular file, written by name so that
  // the container can go back and finish its index), or, when empty, the
  // descriptor k_video_output_fd (a device or a pipe, written straight).
  std::string output_path;
  // The show's title and author, stored as the file's title and artist
  // when not empty.
  std::string title;
  std::string artist;
};

// ffmpeg's arguments, the program name first: frames as packed RGB on
// k_video_frames_fd, the sound on k_video_sound_fd, both from t = 0.
std::vector<std::string> ffmpeg_arguments(const VideoSettings& settings);

}  // namespace marquee::exports
