// The image files made of the captures: one PNG a frame into a folder, and
// single frames as screenshots, both at the run's --scale.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "export/png_frames.h"
#include "files/output_folder.h"
#include "host/headless/headless.h"

namespace marquee::headless {

// The folder's files are named frame-NNNNNN.png after the frame number.
inline constexpr const char* k_png_frame_prefix = "frame-";
inline constexpr const char* k_png_frame_suffix = ".png";

// Every frame as a PNG file in the folder. scale 0: native size.
class PngFolderWriter : public FrameConsumer {
 public:
  PngFolderWriter(files::OutputFolder& folder, uint32_t scale) : folder_(folder), encoder_(scale) {}
  void on_frame(const hw::Machine& machine, const hw::Frame& frame) override;
  bool failed() const override { return !error_.empty(); }
  // Why the folder could not be written, naming the file.
  const std::string& error() const { return error_; }

 private:
  files::OutputFolder& folder_;
  exports::PngFrameEncoder encoder_;
  std::string error_;
};

// Frame k of the run as a PNG, for each (k, stream) asked for.
class ScreenshotWriter : public FrameConsumer {
 public:
  struct Shot {
    uint32_t frame = 0;
    std::FILE* out = nullptr;
    std::string path;  // as given, for messages
    bool taken = false;
  };
  ScreenshotWriter(std::vector<Shot> shots, uint32_t scale)
      : shots_(std::move(shots)), encoder_(scale) {}
  void on_frame(const hw::Machine& machine, const hw::Frame& frame) override;
  bool failed() const override { return !error_.empty(); }
  // After the run: false with error when a write failed or a frame asked
  // for came after the run's last frame.
  bool finish(uint32_t last_frame, std::string& error) const;

 private:
  std::vector<Shot> shots_;
  exports::PngFrameEncoder encoder_;
  std::string error_;
};

}  // namespace marquee::headless
