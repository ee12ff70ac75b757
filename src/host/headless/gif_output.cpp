#include "host/headless/gif_output.h"

namespace marquee {

GifOutput::GifOutput(std::FILE* out, uint32_t scale, uint32_t fps)
    : clock_(fps),
      width_(scale * k_scale_unit_width),
      height_(scale * k_scale_unit_height),
      encoder_(out, width_, height_) {}

void GifOutput::on_frame(const hw::Machine&, const hw::Frame& frame) {
  // Only the captures a GIF frame shows are drawn.
  const std::optional<uint64_t> start_cs = clock_.frame_start_cs(frame.number);
  if (!start_cs || !encoder_.keeps(*start_cs) || encoder_.failed()) return;
  frame_to_indexed(frame, native_);
  scale_indexed(native_, width_, height_, scaled_);
  encoder_.add(scaled_, *start_cs);
}

bool GifOutput::finish(uint32_t last_frame, std::string& error) {
  return encoder_.finish(GifClock::end_cs(last_frame), error);
}

}  // namespace marquee
