// What the machine shows, as a 32-bit image (0x00RRGGBB) at the mode's own
// size, and which of its rows changed since the previous frame, so that the
// window redraws only those.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/frame_image.h"
#include "host/sdl/scaler.h"
#include "hw/machine.h"

namespace marquee::sdl_host {

class FrameConverter {
 public:
  FrameConverter();

  // Takes frame `frame` (its number drives blink and cursor) from what the
  // machine shows now.
  void update(const hw::Machine& machine, uint32_t frame);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  const uint32_t* pixels() const { return current_.data(); }
  // The rows that differ from the previous frame, in rising order; every
  // row when the size changed.
  const std::vector<RowSpan>& changed_rows() const { return changed_; }
  bool size_changed() const { return size_changed_; }

 private:
  void convert_graphics(const hw::Machine& machine);
  void convert_text(const hw::Machine& machine, uint32_t frame);
  void finish(uint32_t width, uint32_t height);

  uint32_t width_ = 0;
  uint32_t height_ = 0;
  bool size_changed_ = false;
  std::vector<uint32_t> current_;
  std::vector<uint32_t> next_;
  std::vector<RowSpan> changed_;
  RgbImage rgb_;

  // What the last frame was made of; equal inputs give an equal image.
  std::vector<uint8_t> last_input_;
  std::vector<uint8_t> input_;
  std::array<uint32_t, 256> palette_{};
};

}  // namespace marquee::sdl_host
