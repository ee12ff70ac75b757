// PNG files read back as RGB, for the tests that check what an export
// wrote. The program reads its pictures and font sheets through
// authoring/pictures/png_reader instead.
#pragma once

#include <spng.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "export/rgb_image.h"

namespace marquee::testing {

// Any PNG as 8-bit RGB (transparency dropped, 16-bit samples narrowed).
inline bool decode_png(std::span<const uint8_t> png, exports::RgbImage& image, std::string& error) {
  image = exports::RgbImage{};
  const std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx{spng_ctx_new(0), spng_ctx_free};
  if (!ctx) {
    error = "out of memory for the PNG decoder";
    return false;
  }
  spng_ihdr ihdr{};
  size_t size = 0;
  int err = spng_set_png_buffer(ctx.get(), png.data(), png.size());
  if (!err) err = spng_get_ihdr(ctx.get(), &ihdr);
  if (!err) err = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &size);
  if (!err) {
    image.rgb.resize(size);
    err = spng_decode_image(ctx.get(), image.rgb.data(), size, SPNG_FMT_RGB8, 0);
  }
  if (err) {
    image = exports::RgbImage{};
    error = std::string("not a readable PNG: ") + spng_strerror(err);
    return false;
  }
  image.width = ihdr.width;
  image.height = ihdr.height;
  return true;
}

}  // namespace marquee::testing
