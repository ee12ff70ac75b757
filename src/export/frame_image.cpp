#include "export/frame_image.h"

#include <algorithm>

#include "hw/scale.h"
#include "hw/text_screen.h"

namespace marquee {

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

void scale_indexed(const IndexedImage& in, uint32_t width, uint32_t height, IndexedImage& out) {
  out.palette = in.palette;
  out.width = width;
  out.height = height;
  out.indices.resize(size_t{width} * height);
  if (in.width == 0 || in.height == 0) {
    std::fill(out.indices.begin(), out.indices.end(), uint8_t{0});
    return;
  }
  // A row that shows the same source row as the one above is a copy of
  // it. Along a row the source column floor(x * w / W) is stepped with its
  // remainder rather than divided out for every pixel.
  uint32_t previous_source_row = UINT32_MAX;
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t sy = hw::nearest_source(y, height, in.height);
    uint8_t* row = out.indices.data() + size_t{y} * width;
    if (sy == previous_source_row) {
      std::copy(row - width, row, row);
      continue;
    }
    previous_source_row = sy;
    const uint8_t* source = in.indices.data() + size_t{sy} * in.width;
    uint32_t column = 0, remainder = 0;  // x * in.width = column * width + remainder
    for (uint32_t x = 0; x < width; ++x) {
      row[x] = source[column];
      remainder += in.width;
      while (remainder >= width) {
        remainder -= width;
        ++column;
      }
    }
  }
}

}  // namespace marquee
