// The GIF encoder on a tiny image: what it stores of each frame and with
// which colour table, read back with giflib.
#include "export/gif_encoder.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using marquee::exports::GifEncoder;
using marquee::exports::IndexedImage;
using marquee::exports::Rgb;

IndexedImage image() {
  IndexedImage im;
  im.width = 4;
  im.height = 3;
  im.indices = {1, 1, 1, 1, 1, 1, 5, 1, 1, 1, 1, 1};  // entry 5 only at (2,1)
  for (size_t e = 0; e < 256; ++e) im.palette[e] = {uint8_t(e), 0, 0};
  return im;
}

TEST(GifEncoder, StoresOnlyWhatChangedColourWithTheFramesOwnTable) {
  marquee::testing::TempDir temp("gif-encoder");
  const std::string path = temp.path("t.gif");
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  IndexedImage recoloured = image();
  recoloured.palette[5] = {9, 9, 9};
  IndexedImage unused_entry = recoloured;
  unused_entry.palette[200] = {7, 7, 7};
  {
    GifEncoder encoder(out, 4, 3);
    const struct {
      IndexedImage frame;
      uint64_t start_cs;
    } frames[] = {
        {image(), 0},          {image(), 1},  // too soon after the first: dropped by time
        {recoloured, 2},                      // entry 5 recoloured: only its pixel is stored
        {unused_entry, 4},                    // no pixel shows entry 200: nothing to store
        {unused_entry, 60002},                // still the same, but a delay cannot run longer
    };
    for (auto f : frames) encoder.add(f.frame, f.start_cs);
    std::string error;
    ASSERT_TRUE(encoder.finish(60010, error)) << error;
    EXPECT_EQ(encoder.frames_written(), 3u);
  }
  ASSERT_EQ(std::fclose(out), 0);

  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  ASSERT_EQ(gif->ImageCount, 3);
  // The first frame is whole, in the global table; the others store what
  // changed in a table of only their colours, with the transparent index
  // after them.
  const struct {
    int left, top, width, height, delay;
    bool local;
    int table_size;
    int transparent;
    Rgb first_pixel;  // as shown, when not transparent
  } expected[] = {
      {0, 0, 4, 3, 2, false, 256, NO_TRANSPARENT_COLOR, {1, 0, 0}},
      {2, 1, 1, 1, 60000, true, 2, NO_TRANSPARENT_COLOR, {9, 9, 9}},
      {0, 0, 1, 1, 8, true, 2, 0, {}},
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const GifImageDesc& d = gif->SavedImages[i].ImageDesc;
    EXPECT_EQ(d.Left, expected[i].left);
    EXPECT_EQ(d.Top, expected[i].top);
    EXPECT_EQ(d.Width, expected[i].width);
    EXPECT_EQ(d.Height, expected[i].height);
    GraphicsControlBlock control{};
    DGifSavedExtensionToGCB(gif, i, &control);
    EXPECT_EQ(control.DelayTime, expected[i].delay);
    EXPECT_EQ(control.DisposalMode, DISPOSE_DO_NOT);
    EXPECT_EQ(control.TransparentColor, expected[i].transparent);
    EXPECT_EQ(d.ColorMap != nullptr, expected[i].local);
    const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
    ASSERT_EQ(map->ColorCount, expected[i].table_size);
    if (!expected[i].local) {
      for (int e = 0; e < 256; ++e) {
        const GifColorType c = map->Colors[e];
        ASSERT_EQ((Rgb{c.Red, c.Green, c.Blue}), image().palette[size_t(e)]) << "entry " << e;
      }
    }
    const uint8_t first = gif->SavedImages[i].RasterBits[0];
    if (expected[i].transparent != NO_TRANSPARENT_COLOR) {
      EXPECT_EQ(first, expected[i].transparent) << "the unchanged pixel shows the one before";
    } else {
      ASSERT_LT(first, map->ColorCount);
      const GifColorType c = map->Colors[first];
      EXPECT_EQ((Rgb{c.Red, c.Green, c.Blue}), expected[i].first_pixel);
    }
  }
  DGifCloseFile(gif, &error);
}

TEST(GifEncoder, ARunWithNoFrameIsOneBlackScreen) {
  marquee::testing::TempDir temp("gif-encoder");
  const std::string path = temp.path("t.gif");
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  {
    GifEncoder encoder(out, 4, 3);
    std::string error;
    ASSERT_TRUE(encoder.finish(5, error)) << error;
    IndexedImage late = image();
    encoder.add(late, 10);
    EXPECT_EQ(encoder.frames_written(), 1u) << "nothing is added once it has ended";
  }
  ASSERT_EQ(std::fclose(out), 0);
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  ASSERT_EQ(gif->ImageCount, 1);
  const GifColorType c = gif->SColorMap->Colors[gif->SavedImages[0].RasterBits[0]];
  EXPECT_EQ(c.Red | c.Green | c.Blue, 0);
  DGifCloseFile(gif, &error);
}

// The text of every comment extension in the GIF, in file order; giflib
// keeps a block's sub-blocks as its following continuation blocks.
std::vector<std::string> comments(GifFileType* gif) {
  std::vector<std::string> out;
  auto scan = [&](const ExtensionBlock* blocks, int count) {
    bool in_comment = false;
    for (int i = 0; i < count; ++i) {
      const ExtensionBlock& b = blocks[i];
      if (b.Function == COMMENT_EXT_FUNC_CODE) out.emplace_back();
      if (b.Function != CONTINUE_EXT_FUNC_CODE) in_comment = b.Function == COMMENT_EXT_FUNC_CODE;
      if (in_comment)
        out.back().append(reinterpret_cast<const char*>(b.Bytes), size_t(b.ByteCount));
    }
  };
  scan(gif->ExtensionBlocks, gif->ExtensionBlockCount);
  for (int i = 0; i < gif->ImageCount; ++i)
    scan(gif->SavedImages[i].ExtensionBlocks, gif->SavedImages[i].ExtensionBlockCount);
  return out;
}

TEST(GifEncoder, ACommentIsStoredOnceAheadOfTheFrames) {
  marquee::testing::TempDir temp("gif-encoder");
  // 255 bytes fill one sub-block exactly; 600 need three.
  std::string long_comment;
  for (int i = 0; long_comment.size() < 600; ++i)
    long_comment += "Zoë's show " + std::to_string(i) + " ";
  long_comment.resize(600);
  for (const std::string& comment :
       {std::string(), std::string("Night Drive by Ana"), std::string(255, 'x'), long_comment}) {
    SCOPED_TRACE(comment.size());
    const std::string path = temp.path("t.gif");
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    {
      GifEncoder encoder(out, 4, 3, comment);
      IndexedImage first = image(), second = image();
      second.indices[0] = 5;
      encoder.add(first, 0);
      encoder.add(second, 10);
      std::string error;
      ASSERT_TRUE(encoder.finish(20, error)) << error;
    }
    ASSERT_EQ(std::fclose(out), 0);
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    EXPECT_EQ(gif->ImageCount, 2);
    const std::vector<std::string> found = comments(gif);
    if (comment.empty()) {
      EXPECT_TRUE(found.empty()) << "no comment, no extension";
    } else {
      EXPECT_EQ(found, std::vector<std::string>{comment});
      // Ahead of the first frame, after the looping block.
      EXPECT_GT(gif->SavedImages[0].ExtensionBlockCount, 0);
    }
    DGifCloseFile(gif, &error);
  }
}

}  // namespace
