/*
 * Fits a 4:3 picture into a window and scales 32-bit pixels into it by nearest neighbour.
 * configure turns the sizes into a table of source columns and a table of destination row runs,
 * which dest_rows and scale then read. It must therefore run before them, and again when a size
 * changes.
 */
#include "host/sdl/scaler.h"

#include <algorithm>
#include <cstring>

namespace marquee::sdl_host {

namespace {

// A size within 3% above a whole multiple of the source is cut down to it.
int snap_to_whole(int size, int source) {
  const int factor = size / source;
  // With a source of 640, a size of 1319 becomes 1280, but 1320 stays, since 128000 is below 1320
  // * 97 = 128040.
  if (factor >= 1 && static_cast<int64_t>(factor) * source * 100 >= static_cast<int64_t>(size) * 97)
    return factor * source;
  return size;
}

// The source index whose centre is nearest destination pixel i's centre.
uint32_t nearest(uint32_t i, uint32_t dest_n, uint32_t source_n) {
  return static_cast<uint32_t>((2ull * i + 1) * source_n / (2ull * dest_n));
}

}  // namespace

Rect fit_image(int window_w, int window_h, int source_w, int source_h) {
  if (window_w <= 0 || window_h <= 0 || source_w <= 0 || source_h <= 0) return {};
  int w = window_w;
  int h = static_cast<int>(static_cast<int64_t>(window_w) * 3 / 4);
  // A 1000 x 700 window would need 750 rows at full width, so the height decides and the picture
  // is 933 x 700 before snapping.
  if (h > window_h) {
    h = window_h;
    w = static_cast<int>(static_cast<int64_t>(window_h) * 4 / 3);
  }
  w = std::max(1, snap_to_whole(w, source_w));
  h = std::max(1, snap_to_whole(h, source_h));
  return {(window_w - w) / 2, (window_h - h) / 2, w, h};
}

Rect default_window_size(int desktop_w, int desktop_h) {
  // A 1920 x 1080 desktop allows 4 by width and 3 by height, which gives 960 x 720.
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
  for (uint32_t x = 0; x < dw; ++x) column_of_[x] = nearest(x, dw, source_w);
  // Destination rows map to source rows in rising order, so each source
  // row covers one run of them (none when shrinking).
  first_row_.assign(source_h + 1, dh);
  // Going down, the lowest y of each source row is written last and stays. Four rows shrunk to two
  // give [2, 0, 2, 1, 2] here.
  for (uint32_t y = dh; y-- > 0;) first_row_[nearest(y, dh, source_h)] = y;
  // A skipped source row takes the start of the next, here [0, 0, 1, 1, 2], so rows 0 and 2 have
  // empty runs.
  for (uint32_t s = source_h; s-- > 0;) first_row_[s] = std::min(first_row_[s], first_row_[s + 1]);
}

RowSpan Scaler::dest_rows(RowSpan source_rows) const {
  const uint32_t b = std::min(source_rows.begin, source_h_);
  const uint32_t e = std::min(source_rows.end, source_h_);
  if (b >= e) return {};
  // The extra last entry of first_row_ lets e equal source_h_.
  return {static_cast<uint32_t>(dest_.y) + first_row_[b], static_cast<uint32_t>(dest_.y) + first_row_[e]};
}

RowSpan Scaler::scale(const uint32_t* src, uint32_t* dst, size_t dst_pitch_px, RowSpan source_rows) const {
  const RowSpan out = dest_rows(source_rows);
  const size_t row_bytes = column_of_.size() * sizeof(uint32_t);
  for (uint32_t s = source_rows.begin; s < source_rows.end && s < source_h_; ++s) {
    const uint32_t first = first_row_[s];
    const uint32_t last = first_row_[s + 1];
    if (first == last) continue;
    const uint32_t* in = src + static_cast<size_t>(s) * source_w_;
    uint32_t* row = dst + (static_cast<size_t>(dest_.y) + first) * dst_pitch_px + dest_.x;
    for (size_t x = 0; x < column_of_.size(); ++x) row[x] = in[column_of_[x]];
    for (uint32_t y = first + 1; y < last; ++y)
      std::memcpy(row + static_cast<size_t>(y - first) * dst_pitch_px, row, row_bytes);
  }
  return out;
}

}  // namespace marquee::sdl_host
