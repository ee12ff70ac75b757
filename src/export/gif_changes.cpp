#include "export/gif_changes.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace marquee::exports {

namespace {

using PackedPalette = std::array<uint32_t, 256>;

PackedPalette pack(const std::array<Rgb, 256>& palette) {
  PackedPalette p{};
  for (size_t e = 0; e < 256; ++e)
    p[e] = uint32_t{palette[e][0]} << 16 | uint32_t{palette[e][1]} << 8 | palette[e][2];
  return p;
}

// Whether a pixel's colour on screen changes from index a under one
// palette to index b under the next. An entry whose colour changed
// recolours every pixel that keeps it.
class ColourChange {
 public:
  ColourChange(const IndexedImage& shown, const IndexedImage& next)
      : before_(pack(shown.palette)), after_(pack(next.palette)) {
    for (size_t e = 0; e < 256; ++e) {
      recoloured_[e] = before_[e] != after_[e];
      any_recoloured_ = any_recoloured_ || recoloured_[e];
    }
  }
  bool differs(uint8_t a, uint8_t b) const {
    return a == b ? recoloured_[a] : before_[a] != after_[b];
  }
  bool any_recoloured() const { return any_recoloured_; }

 private:
  PackedPalette before_, after_;
  std::array<bool, 256> recoloured_{};
  bool any_recoloured_ = false;
};

bool same_size(const IndexedImage& shown, const IndexedImage& next) {
  const size_t n = size_t{next.width} * next.height;
  return shown.width == next.width && shown.height == next.height && shown.indices.size() >= n &&
         next.indices.size() >= n;
}

}  // namespace

PixelRect changed_rect(const IndexedImage& shown, const IndexedImage& next) {
  if (!same_size(shown, next)) return {};
  const uint32_t w = next.width, h = next.height;
  const ColourChange change(shown, next);
  uint32_t left = w, right = 0, top = h, bottom = 0;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* a = shown.indices.data() + size_t{y} * w;
    const uint8_t* b = next.indices.data() + size_t{y} * w;
    if (!change.any_recoloured() && std::memcmp(a, b, w) == 0) continue;
    uint32_t x0 = 0;
    while (x0 < w && !change.differs(a[x0], b[x0])) ++x0;
    if (x0 == w) continue;
    uint32_t x1 = w - 1;
    while (x1 > x0 && !change.differs(a[x1], b[x1])) --x1;
    left = std::min(left, x0);
    right = std::max(right, x1);
    top = std::min(top, y);
    bottom = y;
  }
  if (top == h) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

void make_patch(const IndexedImage& shown, const IndexedImage& next, const PixelRect& rect,
                uint8_t preferred, GifPatch& patch) {
  patch.pixels.clear();
  patch.transparent.reset();
  patch.rect = {};
  const uint32_t w = next.width;
  if (!same_size(shown, next) || rect.empty() || rect.left >= w || rect.top >= next.height ||
      rect.width > w - rect.left || rect.height > next.height - rect.top)
    return;
  patch.rect = rect;
  const ColourChange change(shown, next);
  auto row = [&](const IndexedImage& im, uint32_t y) {
    return im.indices.data() + size_t{rect.top + y} * w + rect.left;
  };

  std::array<bool, 256> used{};
  for (uint32_t y = 0; y < rect.height; ++y) {
    const uint8_t* a = row(shown, y);
    const uint8_t* b = row(next, y);
    for (uint32_t x = 0; x < rect.width; ++x)
      if (change.differs(a[x], b[x])) used[b[x]] = true;
  }
  if (!used[preferred]) {
    patch.transparent = preferred;
  } else {
    const auto free = std::find(used.begin(), used.end(), false);
    if (free != used.end()) patch.transparent = static_cast<uint8_t>(free - used.begin());
  }

  patch.pixels.resize(size_t{rect.width} * rect.height);
  bool any_kept = false;
  uint8_t* out = patch.pixels.data();
  for (uint32_t y = 0; y < rect.height; ++y) {
    const uint8_t* a = row(shown, y);
    const uint8_t* b = row(next, y);
    if (!patch.transparent) {
      std::copy(b, b + rect.width, out);
    } else {
      const uint8_t t = *patch.transparent;
      for (uint32_t x = 0; x < rect.width; ++x) {
        const bool kept = !change.differs(a[x], b[x]);
        out[x] = kept ? t : b[x];
        any_kept = any_kept || kept;
      }
    }
    out += rect.width;
  }
  if (!any_kept) patch.transparent.reset();
}

void restate_in_own_table(GifPatch& patch, const std::array<Rgb, 256>& palette,
                          std::vector<Rgb>& table) {
  std::array<bool, 256> stored{};
  for (const uint8_t p : patch.pixels) stored[p] = true;
  if (patch.transparent) stored[*patch.transparent] = false;
  const PackedPalette from = pack(palette);
  std::array<uint8_t, 256> map{};
  std::array<uint32_t, 256> colours{};
  size_t n = 0;
  for (size_t e = 0; e < 256; ++e) {
    if (!stored[e]) continue;
    const auto at = std::find(colours.begin(), colours.begin() + n, from[e]);
    if (at == colours.begin() + n) colours[n++] = from[e];
    map[e] = static_cast<uint8_t>(at - colours.begin());
  }
  table.assign(n, Rgb{});
  for (size_t i = 0; i < n; ++i)
    table[i] = {uint8_t(colours[i] >> 16), uint8_t(colours[i] >> 8), uint8_t(colours[i])};
  // A transparent index leaves at least one entry of palette unstored, so
  // n < 256 and it has a slot.
  if (patch.transparent) {
    map[*patch.transparent] = static_cast<uint8_t>(n);
    patch.transparent = static_cast<uint8_t>(n);
    table.push_back(Rgb{});
  }
  size_t size = 2;
  while (size < table.size()) size *= 2;
  table.resize(size, Rgb{});
  for (uint8_t& p : patch.pixels) p = map[p];
}

}  // namespace marquee::exports
