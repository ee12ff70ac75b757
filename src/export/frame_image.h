// What the monitor shows of a frame, as 8-bit RGB: 320x200 in mode 13h,
// 720x400 in the 80x25 text mode (9x16 cells).
#pragma once

#include <cstdint>
#include <vector>

#include "hw/machine.h"

namespace marquee {

struct RgbImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3, top row first
};

// A six-bit DAC level as an eight-bit one.
constexpr uint8_t dac_to_8bit(uint8_t v) {
  return static_cast<uint8_t>(((v & 63) << 2) | ((v & 63) >> 4));
}

// Renders what the machine shows now. `frame` drives the card's blink
// counters: characters with attribute bit 7 blink every 32 frames, the
// underline cursor every 16. A blanked display is black.
void render_frame_rgb(const hw::Machine& machine, uint32_t frame, bool show_cursor, RgbImage& out);

// The same from a frame-dump body (DAC, then pixels or text and font).
void render_dump_body_rgb(uint8_t video_mode, bool blanked, const uint8_t* body, uint32_t frame,
                          RgbImage& out);

}  // namespace marquee
