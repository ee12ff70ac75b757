#include "host/headless/gif_output.h"

#include <algorithm>
#include <utility>

namespace marquee::headless {

namespace {

// --scale takes 1..8; anything else is held to that range.
uint32_t held_scale(uint32_t scale) { return std::clamp<uint32_t>(scale, 1, 8); }

}  // namespace

GifOutput::GifOutput(std::FILE* out, uint32_t scale, uint32_t fps, std::string comment)
    : clock_(fps),
      width_(held_scale(scale) * exports::k_scale_unit_width),
      height_(held_scale(scale) * exports::k_scale_unit_height),
      encoder_(out, width_, height_, std::move(comment)) {}

void GifOutput::on_frame(const hw::Machine&, const hw::Frame& frame) {
  // Only the captures a GIF frame shows are drawn.
  const std::optional<uint64_t> start_cs = clock_.frame_start_cs(frame.number);
  if (!start_cs || !encoder_.keeps(*start_cs) || encoder_.failed()) return;
  exports::frame_to_indexed(frame, native_);
  scaler_.scale(native_, width_, height_, scaled_);
  encoder_.add(scaled_, *start_cs);
}

bool GifOutput::finish(uint32_t last_frame, std::string& error) {
  return encoder_.finish(exports::GifClock::end_cs(last_frame), error);
}

}  // namespace marquee::headless
