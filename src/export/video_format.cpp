#include "export/video_format.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace marquee::exports {

namespace {

bool ends_with_no_case(std::string_view text, std::string_view end) {
  if (end.size() >= text.size()) return false;  // a name needs more than its extension
  return std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

void add(std::vector<std::string>& argv, std::initializer_list<const char*> words) {
  for (const char* w : words) argv.emplace_back(w);
}

}  // namespace

std::optional<VideoContainer> container_for_name(std::string_view path) {
  const std::string_view name = path.substr(path.find_last_of('/') + 1);
  if (ends_with_no_case(name, ".mp4")) return VideoContainer::mp4;
  if (ends_with_no_case(name, ".webm")) return VideoContainer::webm;
  if (ends_with_no_case(name, ".mkv")) return VideoContainer::matroska;
  return std::nullopt;
}

std::vector<std::string> ffmpeg_arguments(const VideoSettings& s) {
  std::vector<std::string> argv;
  // No questions on the terminal, no progress lines, only errors: render
  // keeps them for its own message.
  add(argv, {"ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-loglevel", "error"});
  const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
  // Both inputs are described in full, so ffmpeg has nothing to probe: it
  // opens them one after the other, and a probe reading seconds of the
  // first would wait for ever on a run that feeds both in step.
  add(argv, {"-probesize", "32", "-analyzeduration", "0"});
  add(argv, {"-f", "rawvideo", "-pix_fmt", "rgb24", "-s"});
  argv.push_back(size);
  add(argv, {"-framerate"});
  argv.push_back(std::to_string(s.fps));
  argv.push_back("-i");
  argv.push_back("pipe:" + std::to_string(k_video_frames_fd));
  add(argv, {"-probesize", "32", "-analyzeduration", "0"});
  add(argv, {"-f", "s16le", "-ar"});
  argv.push_back(std::to_string(k_video_sample_rate_hz));
  add(argv, {"-ac", "1", "-i"});
  argv.push_back("pipe:" + std::to_string(k_video_sound_fd));
  add(argv, {"-map", "0:v", "-map", "1:a"});
  const bool streamed = s.output_path.empty();
  switch (s.container) {
    case VideoContainer::mp4:
      // Hard pixel edges want a low CRF; 4:2:0 is what every player decodes.
      add(argv, {"-c:v", "libx264", "-preset", "medium", "-crf", "18", "-tune", "animation",
                 "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-f", "mp4"});
      // A file gets its index in front, so that playback starts before the
      // download ends; a stream cannot go back, so it is cut in fragments.
      add(argv,
          {"-movflags", streamed ? "+frag_keyframe+empty_moov+default_base_moof" : "+faststart"});
      break;
    case VideoContainer::webm:
      add(argv, {"-c:v", "libvpx-vp9", "-crf", "24",      "-b:v", "0",        "-deadline",
                 "good", "-cpu-used",  "4",    "-row-mt", "1",    "-pix_fmt", "yuv420p",
                 "-c:a", "libopus",    "-b:a", "128k",    "-f",   "webm"});
      break;
    case VideoContainer::matroska:
      // bgr0 holds 8-bit RGB as it is: every decoded pixel is the frame's.
      add(argv,
          {"-c:v", "ffv1", "-level", "3", "-pix_fmt", "bgr0", "-c:a", "flac", "-f", "matroska"});
      break;
  }
  // Each tag is one argument, "key=value", split by ffmpeg at the first
  // '=': nothing in a title is read as an option or reaches a shell.
  for (const auto& [key, value] :
       {std::pair{"title=", &s.title}, std::pair{"artist=", &s.artist}}) {
    if (value->empty()) continue;
    argv.push_back("-metadata");
    argv.push_back(key + *value);
  }
  // The path goes through the file protocol, so that no part of a name is
  // read as an option or another protocol; -y writes over the empty file
  // the run made for it.
  add(argv, {"-y"});
  argv.push_back(streamed ? "pipe:" + std::to_string(k_video_output_fd) : "file:" + s.output_path);
  return argv;
}

}  // namespace marquee::exports
