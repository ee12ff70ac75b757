// Nearest-neighbour scaling, the way every picture of the show is spread
// over more (or fewer) pixels: never blended, each output pixel a copy of
// one source pixel. The rule, the map of one axis made from it, and the
// row and image loops every scaled output is drawn with.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace marquee::hw {

// The source pixel that output pixel i shows when source_n pixels are
// spread over dest_n: floor(i * source_n / dest_n), so output pixel 0
// shows source pixel 0. At 640 wide the 720-dot text screen keeps the
// first 8 dots of each 9-dot cell and drops the ninth.
constexpr uint32_t nearest_source(uint32_t i, uint32_t dest_n, uint32_t source_n) {
  return static_cast<uint32_t>(uint64_t{i} * source_n / dest_n);
}

// One axis of a scaling, source_n pixels over dest_n: the source pixel of
// every output pixel, and where each source pixel's output begins. Output
// pixels show source pixels in rising order, so source pixel s covers
// output pixels [first_of(s), first_of(s + 1)), empty where shrinking
// drops it.
class NearestMap {
 public:
  // Makes the map for these sizes; a map already of them is kept, so a run
  // of same-sized images makes it once.
  void build(uint32_t dest_n, uint32_t source_n);

  uint32_t dest_n() const { return dest_n_; }
  uint32_t source_n() const { return source_n_; }
  // The output pixels that show a source pixel: dest_n, or none when
  // there is no source.
  uint32_t shown() const { return shown_; }
  // The source pixel output pixel i < shown() shows.
  uint32_t source_of(uint32_t i) const { return source_of_[i]; }
  const uint32_t* sources() const { return source_of_.data(); }
  // The first output pixel that shows source pixel s or a later one, for
  // s from 0 to source_n; first_of(source_n) is dest_n.
  uint32_t first_of(uint32_t s) const { return first_of_[std::min(s, source_n_)]; }
  const uint32_t* firsts() const { return first_of_.data(); }
  // Output pixels per source pixel when that is a whole number, else 0.
  uint32_t whole_factor() const { return whole_factor_; }

 private:
  bool built_ = false;
  uint32_t dest_n_ = 0;
  uint32_t source_n_ = 0;
  uint32_t whole_factor_ = 0;
  uint32_t shown_ = 0;
  std::vector<uint32_t> source_of_;  // per output pixel
  std::vector<uint32_t> first_of_;   // per source pixel, and one past the last
};

// Output pixels [x0, x1) of one row. The pixel writer w has
// w.source(s), the value of source pixel s, and w.put(x, v), which stores
// v as output pixel x. Where every source pixel spreads over the same whole
// number of output pixels each is read once for its run of them, and the
// map is not needed.
template <typename Writer>
void nearest_row(const NearestMap& map, uint32_t x0, uint32_t x1, Writer w) {
  x1 = std::min(x1, map.shown());
  if (x0 >= x1) return;
  const uint32_t factor = map.whole_factor();
  if (factor == 1) {
    for (uint32_t x = x0; x < x1; ++x) w.put(x, w.source(x));
    return;
  }
  if (factor != 0) {
    // The rest of a run the range starts inside, the whole runs, and the
    // start of a run it ends inside. (The map is looked at, not divided by:
    // a window repaint is many short runs.)
    uint32_t x = x0, s = map.sources()[x0];
    if (map.firsts()[s] != x0) {
      const auto v = w.source(s++);
      for (const uint32_t end = std::min(x1, s * factor); x < end; ++x) w.put(x, v);
    }
    for (; x1 - x >= factor; ++s) {
      const auto v = w.source(s);
      for (uint32_t k = 0; k < factor; ++k) w.put(x++, v);
    }
    if (x < x1) {
      const auto v = w.source(s);
      for (; x < x1; ++x) w.put(x, v);
    }
    return;
  }
  const uint32_t* sources = map.sources();
  for (uint32_t x = x0; x < x1; ++x) w.put(x, w.source(sources[x]));
}

// Output rows [y0, y1) of an image: draw(y, s) makes row y from source row
// s, and copy(y, from) makes row y a copy of row from, the row drawn for the
// same source row. Copying from the drawn row, not the one just copied,
// reads bytes written a while ago: rereading ones still being stored stalls.
template <typename Draw, typename Copy>
void nearest_rows(const NearestMap& rows, uint32_t y0, uint32_t y1, Draw&& draw, Copy&& copy) {
  y1 = std::min(y1, rows.shown());
  uint32_t previous = UINT32_MAX, drawn = 0;
  for (uint32_t y = y0; y < y1; ++y) {
    const uint32_t s = rows.source_of(y);
    if (s == previous) {
      copy(y, drawn);
      continue;
    }
    previous = s;
    drawn = y;
    draw(y, s);
  }
}

}  // namespace marquee::hw
