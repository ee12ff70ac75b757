/*
 * Builds the window's image from the machine's state and works out which rows changed. update
 * first gathers all that the image depends on into a byte string and stops early if it equals the
 * last one. Otherwise the graphics or text conversion fills next_, and finish swaps it in and
 * compares it with the image before. The first update always converts, since last_input_ starts
 * empty and an input has at least 16 bytes.
 */
#include "host/sdl/frame_converter.h"

#include <algorithm>
#include <cstring>

namespace marquee::sdl_host {

namespace {

constexpr uint32_t xrgb(uint8_t r, uint8_t g, uint8_t b) {
  return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

}  // namespace

FrameConverter::FrameConverter() {
  current_.reserve(720 * 400);
  next_.reserve(720 * 400);
  input_.reserve(16 + hw::frame_body_bytes(hw::k_mode_graphics));
  last_input_.reserve(input_.capacity());
  changed_.reserve(200);
}

void FrameConverter::update(const hw::Machine& machine, uint32_t frame) {
  // The inputs of the image: mode, blanking, the dump body and, in the text
  // mode, the phases of blink and cursor and where the cursor is.
  const uint8_t mode = machine.video_mode();
  const bool off = machine.vga().screen_off();
  // Zeroing all 16 bytes keeps the unused ones equal from frame to frame; stale values there would
  // force needless conversions.
  input_.assign(16, 0);
  input_[0] = mode;
  input_[1] = off ? 1 : 0;
  if (mode != hw::k_mode_graphics) {
    // The phases flip every 16 and every 8 frames: frame 24 gives 1 and 1, frame 40 gives 0 and 1.
    input_[2] = static_cast<uint8_t>((frame / 16) % 2);
    input_[3] = static_cast<uint8_t>((frame / 8) % 2);
    const uint32_t cursor[2] = {machine.cursor_row(), machine.cursor_column()};
    std::memcpy(&input_[8], cursor, sizeof cursor);
  }
  // While the screen is off the body is left out, so changes in hidden memory cause no redraw.
  if (!off) {
    input_.resize(16 + hw::frame_body_bytes(mode));
    hw::write_frame_body(machine, input_.data() + 16);
  }
  if (input_ == last_input_) {
    size_changed_ = false;
    changed_.clear();
    return;
  }
  // From here last_input_ describes this frame, and convert_graphics reads its palette and pixels
  // from there.
  std::swap(input_, last_input_);

  if (mode == hw::k_mode_graphics)
    convert_graphics(machine);
  else
    convert_text(machine, frame);
}

void FrameConverter::convert_graphics(const hw::Machine& machine) {
  next_.resize(320 * 200);
  if (machine.vga().screen_off()) {
    std::fill(next_.begin(), next_.end(), 0);
  } else {
    // The body starts with 256 palette entries of three bytes, 768 in all, followed by one byte
    // per pixel.
    const uint8_t* dac = last_input_.data() + 16;
    const uint8_t* pixels = dac + 768;
    for (int i = 0; i < 256; ++i)
      palette_[i] = xrgb(dac_to_8bit(dac[3 * i]), dac_to_8bit(dac[3 * i + 1]), dac_to_8bit(dac[3 * i + 2]));
    for (uint32_t i = 0; i < 320 * 200; ++i) next_[i] = palette_[pixels[i]];
  }
  finish(320, 200);
}

void FrameConverter::convert_text(const hw::Machine& machine, uint32_t frame) {
  render_frame_rgb(machine, frame, true, rgb_);
  next_.resize(size_t{rgb_.width} * rgb_.height);
  const uint8_t* p = rgb_.rgb.data();
  for (uint32_t& px : next_) {
    px = xrgb(p[0], p[1], p[2]);
    p += 3;
  }
  finish(rgb_.width, rgb_.height);
}

void FrameConverter::finish(uint32_t width, uint32_t height) {
  changed_.clear();
  size_changed_ = width != width_ || height != height_;
  width_ = width;
  height_ = height;
  // After the swap next_ holds the previous image, which the row comparison below relies on. When
  // the size changed its rows no longer line up, so the whole height is reported instead.
  std::swap(current_, next_);
  if (size_changed_) {
    changed_.push_back({0, height});
    return;
  }
  for (uint32_t y = 0; y < height; ++y) {
    const size_t at = size_t{y} * width;
    if (std::memcmp(&current_[at], &next_[at], width * sizeof(uint32_t)) == 0) continue;
    // Neighbouring rows join into one span with an exclusive end: changed rows 5, 6 and 9 give {5,
    // 7} and {9, 10}.
    if (!changed_.empty() && changed_.back().end == y)
      changed_.back().end = y + 1;
    else
      changed_.push_back({y, y + 1});
  }
}

}  // namespace marquee::sdl_host
