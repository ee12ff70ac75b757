// What a GIF frame stores over the frame before: which pixels keep their
// colour on screen, and which index can stand for them without losing a
// colour the frame shows.
#include "export/gif_changes.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using marquee::exports::GifPatch;
using marquee::exports::IndexedImage;
using marquee::exports::make_patch;
using marquee::exports::PixelRect;
using marquee::exports::restate_in_own_table;
using marquee::exports::Rgb;

IndexedImage image(std::vector<uint8_t> indices, uint32_t width) {
  IndexedImage im;
  im.width = width;
  im.height = uint32_t(indices.size() / width);
  im.indices = std::move(indices);
  for (size_t e = 0; e < 256; ++e) im.palette[e] = {uint8_t(e), 0, 0};
  return im;
}

TEST(GifPatch, PixelsThatKeepTheirColourAreAFreeTransparentIndex) {
  // 4 x 2; what changes: (1,0) from 1 to 2, and (2,1) recoloured where 3 stays 3.
  const IndexedImage shown = image({1, 1, 1, 7, 5, 3, 3, 6}, 4);
  IndexedImage next = image({1, 2, 1, 7, 5, 3, 3, 6}, 4);
  next.indices[6] = 8;  // 8 is given entry 3's colour: the same on screen
  next.palette[8] = next.palette[3];
  next.palette[5] = {5, 0, 1};  // entry 5 recoloured: (0,1) changes although its index stays
  const struct {
    const char* what;
    PixelRect rect;
    uint8_t preferred;
    std::vector<uint8_t> pixels;  // T: the transparent index
    int transparent;
  } cases[] = {
      {"the preferred index is free", {0, 0, 4, 2}, 9, {9, 2, 9, 9, 5, 9, 9, 9}, 9},
      {"the preferred index changes colour: the lowest free one",
       {0, 0, 4, 2},
       2,
       {0, 2, 0, 0, 5, 0, 0, 0},
       0},
      {"only the rectangle", {1, 0, 2, 2}, 0, {2, 0, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GifPatch patch;
    make_patch(shown, next, c.rect, c.preferred, patch);
    EXPECT_EQ(patch.rect.left, c.rect.left);
    EXPECT_EQ(patch.rect.width, c.rect.width);
    EXPECT_EQ(patch.pixels, c.pixels);
    ASSERT_TRUE(patch.transparent.has_value());
    EXPECT_EQ(int(*patch.transparent), c.transparent);
  }
}

TEST(GifPatch, WhenTheChangesUseEveryIndexNoneIsTransparent) {
  // 256 pixels, each index once, all recoloured, then one pixel that keeps
  // its colour: entry 255 before is entry 4 after.
  std::vector<uint8_t> indices(257);
  for (size_t i = 0; i < 256; ++i) indices[i] = uint8_t(i);
  IndexedImage before = image(indices, 257), next = before;
  for (size_t e = 0; e < 256; ++e) next.palette[e] = {uint8_t(e), 1, 0};
  before.palette[255] = next.palette[4];
  before.indices[256] = 255;
  next.indices[256] = 4;
  GifPatch patch;
  make_patch(before, next, {0, 0, 257, 1}, 0, patch);
  EXPECT_FALSE(patch.transparent.has_value());
  EXPECT_EQ(patch.pixels, next.indices) << "every pixel stored as it is";

  // Index 100 shown nowhere: the pixel that stays takes it.
  before.indices[100] = next.indices[100] = 99;
  make_patch(before, next, {0, 0, 257, 1}, 0, patch);
  ASSERT_TRUE(patch.transparent.has_value());
  EXPECT_EQ(*patch.transparent, 100);
  EXPECT_EQ(patch.pixels[256], 100);
  EXPECT_EQ(patch.pixels[100], 99);
}

TEST(GifPatch, ARectangleOutsideTheImageStoresNothing) {
  const IndexedImage a = image({1, 2, 3, 4}, 2);
  const IndexedImage wider = image({1, 2, 3, 4}, 4);
  GifPatch patch;
  for (const PixelRect rect : {PixelRect{1, 0, 2, 1}, PixelRect{0, 1, 1, 2}, PixelRect{2, 0, 1, 1},
                               PixelRect{0, 0, 0, 1}, PixelRect{0, 0, 0xFFFFFFFF, 1}}) {
    make_patch(a, a, rect, 0, patch);
    EXPECT_TRUE(patch.rect.empty());
    EXPECT_TRUE(patch.pixels.empty());
  }
  make_patch(a, wider, {0, 0, 1, 1}, 0, patch);
  EXPECT_TRUE(patch.pixels.empty()) << "images of two sizes";
}

TEST(GifPatch, AFramesOwnTableHoldsItsColoursOnceThenTheTransparentSlot) {
  std::array<Rgb, 256> palette{};
  for (size_t e = 0; e < 256; ++e) palette[e] = {uint8_t(e), 0, 0};
  palette[40] = palette[7];  // one colour under two entries
  const struct {
    const char* what;
    std::vector<uint8_t> pixels;
    std::optional<uint8_t> transparent;
    std::vector<uint8_t> restated;
    std::optional<uint8_t> restated_transparent;
    std::vector<Rgb> table;
  } cases[] = {
      {"colours in entry order, the same colour once",
       {40, 9, 7, 200, 9},
       std::nullopt,
       {0, 1, 0, 2, 1},
       std::nullopt,
       {{7, 0, 0}, {9, 0, 0}, {200, 0, 0}, {}}},
      {"the transparent slot after them", {3, 5, 5, 3}, 5, {0, 1, 1, 0}, 1, {{3, 0, 0}, {}}},
      {"one colour still makes two entries",
       {8, 8},
       std::nullopt,
       {0, 0},
       std::nullopt,
       {{8, 0, 0}, {}}},
      {"nothing but transparent", {0}, 0, {0}, 0, {{}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GifPatch patch;
    patch.pixels = c.pixels;
    patch.transparent = c.transparent;
    std::vector<Rgb> table;
    restate_in_own_table(patch, palette, table);
    EXPECT_EQ(patch.pixels, c.restated);
    EXPECT_EQ(patch.transparent, c.restated_transparent);
    EXPECT_EQ(table, c.table);
  }
  // 256 colours fill a table of 256.
  GifPatch patch;
  for (size_t e = 0; e < 256; ++e) patch.pixels.push_back(uint8_t(255 - e));
  std::vector<Rgb> table;
  palette[40] = {40, 0, 0};
  restate_in_own_table(patch, palette, table);
  ASSERT_EQ(table.size(), 256u);
  EXPECT_EQ(table[255], (Rgb{255, 0, 0}));
  EXPECT_EQ(patch.pixels[0], 255);
}

}  // namespace
