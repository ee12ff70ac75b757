// The animated GIF of a run: the captures resampled by time at the GIF's
// frame rate, each scaled by nearest neighbour and written as it comes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "export/frame_image.h"
#include "export/gif_encoder.h"
#include "export/gif_timing.h"
#include "host/headless/headless.h"

namespace marquee::headless {

class GifOutput : public FrameConsumer {
 public:
  // scale N gives N * 320 by N * 240; fps is 1..50; comment, when not
  // empty, names the show in the GIF.
  GifOutput(std::FILE* out, uint32_t scale, uint32_t fps, std::string comment = {});
  void on_frame(const hw::Machine& machine, const hw::Frame& frame) override;
  bool failed() const override { return encoder_.failed(); }
  // The run ended with capture last_frame: writes the rest of the GIF.
  bool finish(uint32_t last_frame, std::string& error);
  uint64_t frames_written() const { return encoder_.frames_written(); }

 private:
  exports::GifClock clock_;
  uint32_t width_, height_;
  exports::GifEncoder encoder_;
  exports::IndexedImage native_, scaled_;
  exports::IndexedScaler scaler_;
};

}  // namespace marquee::headless
