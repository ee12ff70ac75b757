// Captured frames as PNG files, one at a time, as fast as a run makes
// them: 8-bit indexed with the frame's DAC as the palette, so that no
// colour is made up and nothing blends.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "export/frame_image.h"
#include "hw/frame.h"

namespace marquee::exports {

// The pixel aspect of a native frame as a pHYs chunk gives it: pixels per
// unit across and down (unit unknown). The monitor spreads 320x200 and
// 720x400 over the same 4:3 picture, so a mode 13h pixel is 5/6 as wide as
// it is tall and a text-mode dot 20/27.
struct PixelAspect {
  uint32_t per_unit_x = 1;
  uint32_t per_unit_y = 1;
};
PixelAspect native_pixel_aspect(uint32_t width, uint32_t height);

// The --scale values an image output takes.
inline constexpr uint32_t k_max_scale = 8;

class PngFrameEncoder {
 public:
  // scale 0: each frame at its own size (320x200 or 720x400) with its pixel
  // aspect in pHYs; 1 to k_max_scale: N * 320 by N * 240, square pixels
  // and no pHYs.
  explicit PngFrameEncoder(uint32_t scale = 0) : scale_(scale) {}

  // Encodes the frame; png() holds the file until the next call. False with
  // error when the encoder fails. After the first frame of the largest
  // size, the storage of every buffer here is reused.
  bool encode(const hw::Frame& frame, std::string& error);
  std::span<const uint8_t> png() const { return png_; }

  // The indexed image of the last frame encoded, as the file holds it.
  const IndexedImage& image() const { return scale_ == 0 ? native_ : scaled_; }

 private:
  uint32_t scale_;
  IndexedImage native_;
  IndexedImage scaled_;
  IndexedScaler scaler_;
  std::vector<uint8_t> png_;
};

}  // namespace marquee::exports
