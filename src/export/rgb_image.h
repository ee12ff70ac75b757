// What the monitor shows of a frame, as 8-bit RGB: 320x200 in mode 13h,
// 720x400 in the 80x25 text mode (9x16 cells).
#pragma once

#include <cstdint>
#include <vector>

#include "hw/frame.h"

namespace marquee::exports {

struct RgbImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3, top row first
};

using hw::dac_to_8bit;

// The frame as the monitor shows it, through its DAC; a blanked frame is
// black.
void frame_to_rgb(const hw::Frame& frame, RgbImage& out);

}  // namespace marquee::exports
