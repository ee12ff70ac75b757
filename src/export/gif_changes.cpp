#include "export/gif_changes.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace marquee {

namespace {

using PackedPalette = std::array<uint32_t, 256>;

PackedPalette pack(const std::array<Rgb, 256>& palette) {
  PackedPalette p{};
  for (size_t e = 0; e < 256; ++e)
    p[e] = uint32_t{palette[e][0]} << 16 | uint32_t{palette[e][1]} << 8 | palette[e][2];
  return p;
}

}  // namespace

PixelRect changed_rect(const IndexedImage& shown, const IndexedImage& next) {
  const uint32_t w = next.width, h = next.height;
  const size_t n = size_t{w} * h;
  if (shown.width != w || shown.height != h || shown.indices.size() < n || next.indices.size() < n)
    return {};
  const PackedPalette before = pack(shown.palette), after = pack(next.palette);
  // An entry whose colour changed recolours every pixel that keeps it.
  std::array<bool, 256> recoloured{};
  bool any_recoloured = false;
  for (size_t e = 0; e < 256; ++e) {
    recoloured[e] = before[e] != after[e];
    any_recoloured = any_recoloured || recoloured[e];
  }
  auto differs = [&](uint8_t a, uint8_t b) {
    return a == b ? recoloured[a] : before[a] != after[b];
  };

  uint32_t left = w, right = 0, top = h, bottom = 0;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* a = shown.indices.data() + size_t{y} * w;
    const uint8_t* b = next.indices.data() + size_t{y} * w;
    if (!any_recoloured && std::memcmp(a, b, w) == 0) continue;
    uint32_t x0 = 0;
    while (x0 < w && !differs(a[x0], b[x0])) ++x0;
    if (x0 == w) continue;
    uint32_t x1 = w - 1;
    while (x1 > x0 && !differs(a[x1], b[x1])) --x1;
    left = std::min(left, x0);
    right = std::max(right, x1);
    top = std::min(top, y);
    bottom = y;
  }
  if (top == h) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

}  // namespace marquee
