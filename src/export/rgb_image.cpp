#include "export/rgb_image.h"

#include "hw/text_screen.h"

namespace marquee::exports {

void frame_to_rgb(const hw::Frame& frame, RgbImage& out) {
  out.width = frame.graphics() ? hw::k_graphics_width : hw::k_text_width;
  out.height = frame.graphics() ? hw::k_graphics_height : hw::k_text_height;
  const size_t n = size_t{out.width} * out.height;
  if (frame.blanked) {
    out.rgb.assign(3 * n, 0);
    return;
  }
  std::vector<uint8_t> text;
  const uint8_t* entries = frame.pixels.data();
  if (!frame.graphics()) {
    text.resize(n);
    hw::draw_text_screen(frame, text.data());
    entries = text.data();
  }
  out.rgb.resize(3 * n);
  for (size_t i = 0; i < n; ++i)
    for (size_t k = 0; k < 3; ++k)
      out.rgb[3 * i + k] = hw::dac_to_8bit(frame.dac[3 * entries[i] + k]);
}

}  // namespace marquee::exports
