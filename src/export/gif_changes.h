// What a GIF frame has to store: the pixels whose colour on screen differs
// from the frame before. A palette change recolours every pixel of the
// entries it touches, wherever they are, even where the index stays.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "export/frame_image.h"

namespace marquee::exports {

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

// The pixels of next a GIF frame stores in rect, over a screen showing
// shown. A pixel whose colour stays the same is the transparent index, so
// the frame before shows through it: long runs of one code, which LZW
// packs into a few bits each. The transparent index is one that no pixel
// changing colour uses, so every colour the frame shows is still in its
// table; when the changing pixels use all 256, there is none and every
// pixel is stored as it is.
struct GifPatch {
  PixelRect rect;
  std::vector<uint8_t> pixels;  // rect.width x rect.height, row by row
  std::optional<uint8_t> transparent;
};

// Fills patch for rect (inside both images, which are of one size). The
// transparent index is preferred when it is free, so that it stays the
// same from frame to frame; else the lowest free one.
void make_patch(const IndexedImage& shown, const IndexedImage& next, const PixelRect& rect,
                uint8_t preferred, GifPatch& patch);

// Restates patch, whose indices are into palette, in a table of its own
// holding only the colours it stores, each once, then a slot for the
// transparent index, padded to a power of two of at least 2 entries: a
// frame of few colours is written with as few bits a pixel.
void restate_in_own_table(GifPatch& patch, const std::array<Rgb, 256>& palette,
                          std::vector<Rgb>& table);

}  // namespace marquee::exports
