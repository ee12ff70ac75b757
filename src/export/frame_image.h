// A frame as an indexed image: the DAC entries the monitor shows, over the
// frame's DAC as the palette. Every image export is made from one, native
// or scaled, so that nothing blends and no colour is made up.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "hw/frame.h"
#include "hw/scale.h"

namespace marquee::exports {

using Rgb = std::array<uint8_t, 3>;

struct IndexedImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> indices;    // width * height DAC entries, top row first
  std::array<Rgb, 256> palette{};  // the frame's DAC in 8-bit components
};

// The frame at its own size, 320x200 in mode 13h or 720x400 for the text
// screen (9-dot cells, with the cursor and blinking of this frame). A
// blanked frame is black: every index 0 and every palette entry black.
// Reuses out's storage, so that a run of frames allocates once.
void frame_to_indexed(const hw::Frame& frame, IndexedImage& out);

// Spreads images over width x height by nearest neighbour (hw/scale.h),
// the palette kept, reusing out's storage. It keeps the maps of the last
// shapes, so a run of frames of one size makes them once.
class IndexedScaler {
 public:
  void scale(const IndexedImage& in, uint32_t width, uint32_t height, IndexedImage& out);

 private:
  hw::NearestMap columns_, rows_;
};

// One image scaled as IndexedScaler scales it.
void scale_indexed(const IndexedImage& in, uint32_t width, uint32_t height, IndexedImage& out);

// The 4:3 size of --scale N: N * 320 by N * 240.
inline constexpr uint32_t k_scale_unit_width = 320;
inline constexpr uint32_t k_scale_unit_height = 240;

}  // namespace marquee::exports
