// What a GIF frame has to store: the pixels whose colour on screen differs
// from the frame before. A palette change recolours every pixel of the
// entries it touches, wherever they are, even where the index stays.
#pragma once

#include <cstdint>

#include "export/frame_image.h"

namespace marquee {

struct PixelRect {
  uint32_t left = 0;
  uint32_t top = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool empty() const { return width == 0 || height == 0; }
};

// The smallest rectangle holding every pixel whose colour, through its
// image's palette, differs between two images of one size; empty when they
// look the same (or their sizes differ, which the caller rules out).
PixelRect changed_rect(const IndexedImage& shown, const IndexedImage& next);

}  // namespace marquee
