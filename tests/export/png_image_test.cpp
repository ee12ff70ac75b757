// PNG output: what is encoded decodes to the same pixels, and frames scale
// to the monitor's shape by nearest neighbour.
#include "export/png_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/png_decode.h"

namespace marquee {
namespace {

using testing::decode_png;

exports::RgbImage gradient(uint32_t w, uint32_t h) {
  exports::RgbImage img;
  img.width = w;
  img.height = h;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      img.rgb.insert(img.rgb.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                                     static_cast<uint8_t>(x ^ y)});
  return img;
}

TEST(PngImage, EncodedImageDecodesToTheSamePixels) {
  const exports::RgbImage img = gradient(37, 11);
  std::vector<uint8_t> png;
  std::string error;
  ASSERT_TRUE(exports::encode_png(img, png, error)) << error;
  exports::RgbImage decoded;
  ASSERT_TRUE(decode_png(png, decoded, error)) << error;
  EXPECT_EQ(decoded.width, 37u);
  EXPECT_EQ(decoded.height, 11u);
  EXPECT_EQ(decoded.rgb, img.rgb);
}

TEST(PngImage, ImagesWhoseSizeDoesNotMatchThePixelsAreRefused) {
  exports::RgbImage wrong = gradient(4, 4);
  wrong.rgb.pop_back();
  std::vector<uint8_t> png{1, 2, 3};
  std::string error;
  EXPECT_FALSE(exports::encode_png(wrong, png, error));
  EXPECT_TRUE(png.empty());
  EXPECT_FALSE(exports::encode_png(exports::RgbImage{}, png, error));
  EXPECT_FALSE(exports::write_png_file("/nonexistent-folder/x.png", gradient(2, 2), error));
  EXPECT_NE(error.find("/nonexistent-folder/x.png"), std::string::npos) << error;
}

// 320x200 to 640x480: columns double; rows follow 200/480, so row y shows
// source row y * 200 / 480.
TEST(PngImage, NearestNeighbourScaleToFourThree) {
  const exports::RgbImage src = gradient(320, 200);
  const exports::RgbImage out = exports::scale_nearest(src, 640, 480);
  ASSERT_EQ(out.width, 640u);
  ASSERT_EQ(out.height, 480u);
  ASSERT_EQ(out.rgb.size(), 640u * 480 * 3);
  for (uint32_t y : {0u, 1u, 2u, 3u, 239u, 240u, 479u})
    for (uint32_t x : {0u, 1u, 2u, 639u}) {
      const uint32_t sx = x / 2, sy = y * 200 / 480;
      const uint8_t* got = &out.rgb[3 * (640 * y + x)];
      const uint8_t* want = &src.rgb[3 * (320 * sy + sx)];
      EXPECT_TRUE(got[0] == want[0] && got[1] == want[1] && got[2] == want[2])
          << "output pixel (" << x << ", " << y << ") should be source (" << sx << ", " << sy
          << ")";
    }
}

}  // namespace
}  // namespace marquee
