// Where the picture goes in the window and how its pixels are spread there.
//
// Both video modes fill a 4:3 screen, as on a monitor: 320x200 with pixels
// 5 wide by 6 high, the 720x400 text screen likewise stretched. The image is
// the largest 4:3 rectangle the window holds, centred, black outside it.
// Each axis whose scale comes within 3% of a whole number is snapped down to
// it, so every source pixel gets the same size there (320x200 in a 960x720
// window: exactly 3 dots across). Pixels are copied nearest-neighbour, never
// blended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hw/scale.h"
#include "player/frame_converter.h"

namespace marquee::player {

struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool operator==(const Rect&) const = default;
};

Rect fit_image(int window_w, int window_h, int source_w, int source_h);

// The default window: the largest whole multiple of 320x240 that fits 80%
// of the usable desktop, at least 320x240.
Rect default_window_size(int desktop_w, int desktop_h);

class Scaler {
 public:
  void configure(uint32_t source_w, uint32_t source_h, Rect dest);
  uint32_t source_w() const { return source_w_; }
  uint32_t source_h() const { return source_h_; }
  const Rect& dest() const { return dest_; }

  // The window area that source pixels [x0, x1) x [y0, y1) cover (empty
  // when shrinking drops them all).
  Rect cover(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) const;

  // Draws the whole source into dst, a 32-bit image whose rows are
  // dst_pitch_px pixels apart and whose origin is the window's.
  void scale_all(const FrameConverter& src, uint32_t* dst, size_t dst_pitch_px) const;
  // Draws one run of source pixels; returns the window area written.
  Rect scale_run(const FrameConverter& src, uint32_t* dst, size_t dst_pitch_px, PixelRun run) const;

 private:
  uint32_t source_w_ = 0;
  uint32_t source_h_ = 0;
  Rect dest_;
  hw::NearestMap columns_, rows_;
};

}  // namespace marquee::player
