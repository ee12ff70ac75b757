#include "host/headless/image_outputs.h"

namespace marquee::headless {

void PngFolderWriter::on_frame(const hw::Machine&, const hw::Frame& frame) {
  if (!error_.empty()) return;
  std::string error;
  if (!encoder_.encode(frame, error)) {
    error_ = folder_.path() + ": " + error;
    return;
  }
  if (!folder_.write(frame.number, encoder_.png(), error)) error_ = error;
}

void ScreenshotWriter::on_frame(const hw::Machine&, const hw::Frame& frame) {
  if (!error_.empty()) return;
  bool encoded = false;
  for (Shot& shot : shots_) {
    if (shot.frame != frame.number || shot.taken) continue;
    std::string error;
    if (!encoded && !encoder_.encode(frame, error)) {
      error_ = shot.path + ": " + error;
      return;
    }
    encoded = true;
    const auto png = encoder_.png();
    if (std::fwrite(png.data(), 1, png.size(), shot.out) != png.size()) {
      error_ = shot.path + ": cannot write (disk full?); nothing was written";
      return;
    }
    shot.taken = true;
  }
}

bool ScreenshotWriter::finish(uint32_t last_frame, std::string& error) const {
  if (!error_.empty()) {
    error = error_;
    return false;
  }
  for (const Shot& shot : shots_)
    if (!shot.taken) {
      error = "--screenshot " + std::to_string(shot.frame) + " " + shot.path +
              ": the run's last frame is " + std::to_string(last_frame) +
              "; give a frame from 1 to " + std::to_string(last_frame) +
              " (or run longer); nothing was written";
      return false;
    }
  return true;
}

}  // namespace marquee::headless
