#include "player/scaler.h"

#include <algorithm>
#include <cstring>

#include "hw/scale.h"

namespace marquee::player {

namespace {

// A size within 3% above a whole multiple of the source is cut down to it.
int snap_to_whole(int size, int source) {
  const int factor = size / source;
  if (factor >= 1 && static_cast<int64_t>(factor) * source * 100 >= static_cast<int64_t>(size) * 97)
    return factor * source;
  return size;
}

}  // namespace

Rect fit_image(int window_w, int window_h, int source_w, int source_h) {
  if (window_w <= 0 || window_h <= 0 || source_w <= 0 || source_h <= 0) return {};
  int w = window_w;
  int h = static_cast<int>(static_cast<int64_t>(window_w) * 3 / 4);
  if (h > window_h) {
    h = window_h;
    w = static_cast<int>(static_cast<int64_t>(window_h) * 4 / 3);
  }
  w = std::max(1, snap_to_whole(w, source_w));
  h = std::max(1, snap_to_whole(h, source_h));
  return {(window_w - w) / 2, (window_h - h) / 2, w, h};
}

Rect default_window_size(int desktop_w, int desktop_h) {
  const int n = std::max(1, std::min(desktop_w * 4 / 5 / 320, desktop_h * 4 / 5 / 240));
  return {0, 0, 320 * n, 240 * n};
}

void Scaler::configure(uint32_t source_w, uint32_t source_h, Rect dest) {
  source_w_ = source_w;
  source_h_ = source_h;
  dest_ = dest;
  const auto dw = static_cast<uint32_t>(std::max(0, dest.w));
  const auto dh = static_cast<uint32_t>(std::max(0, dest.h));
  columns_.build(dw, source_w);
  rows_.build(dh, source_h);
}

Rect Scaler::cover(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) const {
  x1 = std::min(x1, source_w_);
  y1 = std::min(y1, source_h_);
  if (x0 >= x1 || y0 >= y1) return {};
  const uint32_t dx0 = columns_.first_of(x0), dx1 = columns_.first_of(x1);
  const uint32_t dy0 = rows_.first_of(y0), dy1 = rows_.first_of(y1);
  return {dest_.x + static_cast<int>(dx0), dest_.y + static_cast<int>(dy0),
          static_cast<int>(dx1 - dx0), static_cast<int>(dy1 - dy0)};
}

namespace {

// Source pixels of a row as 32-bit colours, into one window row whose
// column 0 is the picture's left edge.
struct IndexedRow {
  const uint8_t* indices;
  const uint32_t* palette;
  uint32_t* out;
  uint32_t source(uint32_t s) const { return palette[indices[s]]; }
  void put(uint32_t x, uint32_t v) const { out[x] = v; }
};
struct PixelRow {
  const uint32_t* pixels;
  uint32_t* out;
  uint32_t source(uint32_t s) const { return pixels[s]; }
  void put(uint32_t x, uint32_t v) const { out[x] = v; }
};

}  // namespace

void Scaler::scale_all(const FrameConverter& src, uint32_t* dst, size_t dst_pitch_px) const {
  for (uint32_t s = 0; s < source_h_; ++s) scale_run(src, dst, dst_pitch_px, {s, 0, source_w_});
}

Rect Scaler::scale_run(const FrameConverter& src, uint32_t* dst, size_t dst_pitch_px,
                       PixelRun run) const {
  const Rect r = cover(run.x0, run.x1, run.y, run.y + 1);
  if (r.w <= 0 || r.h <= 0 || src.width() != source_w_ || src.height() != source_h_) return {};
  const auto x0 = static_cast<uint32_t>(r.x - dest_.x), x1 = x0 + static_cast<uint32_t>(r.w);
  const auto y0 = static_cast<uint32_t>(r.y - dest_.y), y1 = y0 + static_cast<uint32_t>(r.h);
  uint32_t* const origin = dst + static_cast<size_t>(dest_.y) * dst_pitch_px + dest_.x;
  const size_t at = static_cast<size_t>(run.y) * source_w_;
  // Every row of the run shows source row run.y: the rows after the first
  // are copies of it.
  uint32_t* const first = origin + static_cast<size_t>(y0) * dst_pitch_px;
  if (src.indexed())
    hw::nearest_row(columns_, x0, x1, IndexedRow{src.indices() + at, src.palette(), first});
  else
    hw::nearest_row(columns_, x0, x1, PixelRow{src.pixels() + at, first});
  for (uint32_t y = y0 + 1; y < y1; ++y)
    std::memcpy(origin + static_cast<size_t>(y) * dst_pitch_px + x0, first + x0,
                static_cast<size_t>(r.w) * 4);
  return r;
}

}  // namespace marquee::player
