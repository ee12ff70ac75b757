#include "export/frame_image.h"

#include <algorithm>

#include "hw/scale.h"
#include "hw/text_screen.h"

namespace marquee::exports {

void frame_to_indexed(const hw::Frame& frame, IndexedImage& out) {
  out.width = frame.graphics() ? hw::k_graphics_width : hw::k_text_width;
  out.height = frame.graphics() ? hw::k_graphics_height : hw::k_text_height;
  const size_t n = size_t{out.width} * out.height;
  out.indices.resize(n);
  if (frame.blanked) {
    std::fill(out.indices.begin(), out.indices.end(), uint8_t{0});
    out.palette.fill(Rgb{});
    return;
  }
  if (frame.graphics())
    std::copy(frame.pixels.begin(), frame.pixels.end(), out.indices.begin());
  else
    hw::draw_text_screen(frame, out.indices.data());
  for (size_t e = 0; e < 256; ++e)
    for (size_t k = 0; k < 3; ++k) out.palette[e][k] = hw::dac_to_8bit(frame.dac[3 * e + k]);
}

void IndexedScaler::scale(const IndexedImage& in, uint32_t width, uint32_t height,
                          IndexedImage& out) {
  out.palette = in.palette;
  out.width = width;
  out.height = height;
  out.indices.resize(size_t{width} * height);
  if (in.width == 0 || in.height == 0) {
    std::fill(out.indices.begin(), out.indices.end(), uint8_t{0});
    return;
  }
  columns_.build(width, in.width);
  rows_.build(height, in.height);
  struct Indices {
    const uint8_t* from;
    uint8_t* to;
    uint8_t source(uint32_t s) const { return from[s]; }
    void put(uint32_t x, uint8_t v) const { to[x] = v; }
  };
  uint8_t* const first = out.indices.data();
  hw::nearest_rows(
      rows_, 0, height,
      [&](uint32_t y, uint32_t sy) {
        hw::nearest_row(
            columns_, 0, width,
            Indices{in.indices.data() + size_t{sy} * in.width, first + size_t{y} * width});
      },
      [&](uint32_t y, uint32_t from) {
        const uint8_t* drawn = first + size_t{from} * width;
        std::copy(drawn, drawn + width, first + size_t{y} * width);
      });
}

void scale_indexed(const IndexedImage& in, uint32_t width, uint32_t height, IndexedImage& out) {
  IndexedScaler().scale(in, width, height, out);
}

}  // namespace marquee::exports
