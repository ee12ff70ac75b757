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

// For each source index s, the first destination index mapped to s or
// later; entry source_n is dest_n. Destination indices map to source
// indices in rising order, so source s covers [first[s], first[s + 1]).
void first_of_each(uint32_t dest_n, uint32_t source_n, std::vector<uint32_t>& first) {
  first.assign(source_n + 1, dest_n);
  for (uint32_t d = dest_n; d-- > 0;) first[hw::nearest_source(d, dest_n, source_n)] = d;
  for (uint32_t s = source_n; s-- > 0;) first[s] = std::min(first[s], first[s + 1]);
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
  column_of_.resize(dw);
  for (uint32_t x = 0; x < dw; ++x) column_of_[x] = hw::nearest_source(x, dw, source_w);
  first_of_each(dw, source_w, first_column_);
  first_of_each(dh, source_h, first_row_);
  whole_factor_x_ = dw % source_w == 0 ? dw / source_w : 0;
}

Rect Scaler::cover(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) const {
  x1 = std::min(x1, source_w_);
  y1 = std::min(y1, source_h_);
  if (x0 >= x1 || y0 >= y1) return {};
  const uint32_t dx0 = first_column_[x0], dx1 = first_column_[x1];
  const uint32_t dy0 = first_row_[y0], dy1 = first_row_[y1];
  return {dest_.x + static_cast<int>(dx0), dest_.y + static_cast<int>(dy0),
          static_cast<int>(dx1 - dx0), static_cast<int>(dy1 - dy0)};
}

namespace {

// The colour of source pixel x of a row.
struct IndexedRow {
  const uint8_t* indices;
  const uint32_t* palette;
  uint32_t operator[](uint32_t x) const { return palette[indices[x]]; }
};
struct PixelRow {
  const uint32_t* pixels;
  uint32_t operator[](uint32_t x) const { return pixels[x]; }
};

// Fills destination columns [0, w) of one row from source row `in`, where
// map gives each destination column's source column and, when the factor
// is whole, source column sx0 starts at destination column 0.
template <typename Row>
void draw_row(Row in, uint32_t* out, const uint32_t* map, int w, uint32_t whole_factor,
              uint32_t sx0) {
  if (whole_factor != 0) {
    for (int x = 0; x < w; ++sx0) {
      const uint32_t v = in[sx0];
      for (uint32_t k = 0; k < whole_factor; ++k) out[x++] = v;
    }
    return;
  }
  for (int x = 0; x < w; ++x) out[x] = in[map[x]];
}

template <typename Row>
Rect draw(Row in, const Rect& r, uint32_t* dst, size_t pitch, const uint32_t* map,
          uint32_t whole_factor, uint32_t sx0) {
  uint32_t* first = dst + static_cast<size_t>(r.y) * pitch + r.x;
  draw_row(in, first, map, r.w, whole_factor, sx0);
  // The other rows of a source row are copies of its first.
  for (int y = 1; y < r.h; ++y)
    std::memcpy(first + static_cast<size_t>(y) * pitch, first, static_cast<size_t>(r.w) * 4);
  return r;
}

}  // namespace

void Scaler::scale_all(const FrameConverter& src, uint32_t* dst, size_t dst_pitch_px) const {
  for (uint32_t s = 0; s < source_h_; ++s) scale_run(src, dst, dst_pitch_px, {s, 0, source_w_});
}

Rect Scaler::scale_run(const FrameConverter& src, uint32_t* dst, size_t dst_pitch_px,
                       PixelRun run) const {
  const Rect r = cover(run.x0, run.x1, run.y, run.y + 1);
  if (r.w <= 0 || r.h <= 0 || src.width() != source_w_ || src.height() != source_h_) return {};
  const uint32_t* map = column_of_.data() + (r.x - dest_.x);
  const size_t at = static_cast<size_t>(run.y) * source_w_;
  if (src.indexed())
    return draw(IndexedRow{src.indices() + at, src.palette()}, r, dst, dst_pitch_px, map,
                whole_factor_x_, run.x0);
  return draw(PixelRow{src.pixels() + at}, r, dst, dst_pitch_px, map, whole_factor_x_, run.x0);
}

}  // namespace marquee::player
