// The nearest-neighbour kernel: the map of an axis against the rule, and
// the row and image loops every scaled output is drawn with.
#include "hw/scale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

using marquee::hw::nearest_row;
using marquee::hw::nearest_rows;
using marquee::hw::nearest_source;
using marquee::hw::NearestMap;

struct Size {
  uint32_t dest_n, source_n;
};
// Enlarging by whole and broken factors, the text screen's 720 dots over
// 640 and 1280, shrinking, one pixel either side, and equal sizes.
constexpr Size k_sizes[] = {{640, 320},  {1280, 320}, {960, 320},  {480, 200}, {720, 200},
                            {1000, 320}, {640, 720},  {1280, 720}, {960, 400}, {100, 320},
                            {7, 3},      {3, 7},      {1, 320},    {320, 1},   {320, 320},
                            {1, 1},      {0, 5}};

TEST(NearestMap, EveryOutputPixelShowsTheSourcePixelTheRuleGives) {
  for (const Size& z : k_sizes) {
    NearestMap map;
    map.build(z.dest_n, z.source_n);
    ASSERT_EQ(map.shown(), z.dest_n) << z.dest_n << " from " << z.source_n;
    for (uint32_t i = 0; i < z.dest_n; ++i)
      ASSERT_EQ(map.source_of(i), nearest_source(i, z.dest_n, z.source_n))
          << "output pixel " << i << " of " << z.dest_n << " from " << z.source_n;
    // first_of(s): the first output pixel showing s or a later one.
    for (uint32_t s = 0; s <= z.source_n; ++s) {
      uint32_t want = z.dest_n;
      for (uint32_t i = 0; i < z.dest_n; ++i)
        if (nearest_source(i, z.dest_n, z.source_n) >= s) {
          want = i;
          break;
        }
      ASSERT_EQ(map.first_of(s), want)
          << "source pixel " << s << " of " << z.source_n << " over " << z.dest_n;
    }
    const bool whole = z.dest_n % z.source_n == 0;
    EXPECT_EQ(map.whole_factor(), whole ? z.dest_n / z.source_n : 0)
        << z.dest_n << " from " << z.source_n;
  }
}

TEST(NearestMap, FollowsNewSizesAndShowsNothingWithoutASource) {
  NearestMap map;
  map.build(640, 320);
  map.build(640, 320);
  EXPECT_EQ(map.source_of(639), 319u);
  map.build(640, 720);
  EXPECT_EQ(map.whole_factor(), 0u);
  EXPECT_EQ(map.source_of(639), nearest_source(639, 640, 720));
  map.build(640, 0);
  EXPECT_EQ(map.shown(), 0u);
  EXPECT_EQ(map.first_of(0), 640u);
  // Past the last source pixel first_of stays at the end.
  map.build(10, 4);
  EXPECT_EQ(map.first_of(9), 10u);
}

// Writes source values source-index * 10 + 1 and records each read.
struct Recorder {
  std::vector<uint32_t>* out;
  uint32_t* reads;
  uint32_t source(uint32_t s) const {
    ++*reads;
    return s * 10 + 1;
  }
  void put(uint32_t x, uint32_t v) const { (*out)[x] = v; }
};

TEST(NearestRow, WritesEachOutputPixelOfTheRangeFromItsSourcePixel) {
  struct Range {
    uint32_t dest_n, source_n, x0, x1;
  };
  const Range ranges[] = {
      {640, 320, 0, 640},   {640, 320, 3, 9},   {960, 320, 4, 958}, {1000, 320, 0, 1000},
      {1000, 320, 17, 404}, {640, 720, 1, 639}, {7, 3, 2, 5},       {640, 320, 600, 900},
      {640, 320, 5, 5},     {640, 0, 0, 640},
  };
  for (const Range& r : ranges) {
    NearestMap map;
    map.build(r.dest_n, r.source_n);
    std::vector<uint32_t> out(r.dest_n, 0);
    uint32_t reads = 0;
    nearest_row(map, r.x0, r.x1, Recorder{&out, &reads});
    uint32_t sources_shown = 0, last = UINT32_MAX;
    for (uint32_t x = 0; x < r.dest_n; ++x) {
      const bool inside = r.source_n != 0 && x >= r.x0 && x < r.x1;
      const uint32_t s = inside ? nearest_source(x, r.dest_n, r.source_n) : 0;
      ASSERT_EQ(out[x], inside ? s * 10 + 1 : 0)
          << "pixel " << x << " of " << r.dest_n << " from " << r.source_n << ", range " << r.x0
          << ".." << r.x1;
      if (inside && s != last) ++sources_shown;
      if (inside) last = s;
    }
    // A whole factor reads each source pixel once for its run.
    if (map.whole_factor() != 0) {
      EXPECT_EQ(reads, sources_shown) << r.dest_n << " " << r.x0;
    }
  }
}

TEST(NearestRows, DrawsTheFirstRowOfEachSourceRowAndCopiesTheRest) {
  NearestMap rows;
  rows.build(7, 3);  // source rows 0 0 0 1 1 2 2
  std::vector<std::pair<char, uint32_t>> calls;
  const auto draw = [&](uint32_t y, uint32_t s) { calls.push_back({'d', y * 10 + s}); };
  const auto copy = [&](uint32_t y, uint32_t from) { calls.push_back({'c', y * 10 + from}); };
  nearest_rows(rows, 0, 7, draw, copy);
  // Each copy is of the row drawn for its source row.
  const std::vector<std::pair<char, uint32_t>> all = {{'d', 0},  {'c', 10}, {'c', 20}, {'d', 31},
                                                      {'c', 43}, {'d', 52}, {'c', 65}};
  EXPECT_EQ(calls, all);
  // A range starting inside a source row's run draws its first row.
  calls.clear();
  nearest_rows(rows, 1, 4, draw, copy);
  const std::vector<std::pair<char, uint32_t>> part = {{'d', 10}, {'c', 21}, {'d', 31}};
  EXPECT_EQ(calls, part);
  // Rows past the map are never visited.
  calls.clear();
  nearest_rows(rows, 6, 100, draw, copy);
  const std::vector<std::pair<char, uint32_t>> end = {{'d', 62}};
  EXPECT_EQ(calls, end);
}

}  // namespace
