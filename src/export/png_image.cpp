#include "export/png_image.h"

#include <png.h>

#include <csetjmp>

#include "core/presentation_codec.h"
#include "files/atomic_file.h"
#include "hw/scale.h"

namespace marquee {

namespace {

void append_to_vector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void flush_nothing(png_structp) {}

// Everything libpng may jump out of lives here, with no object that owns
// memory between setjmp and the last libpng call.
bool encode_with_libpng(const RgbImage& image, std::vector<uint8_t>* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, append_to_vector, flush_nothing);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t stride = static_cast<size_t>(image.width) * 3;
  for (uint32_t y = 0; y < image.height; ++y) png_write_row(png, image.rgb.data() + stride * y);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool encode_png(const RgbImage& image, std::vector<uint8_t>& png, std::string& error) {
  png.clear();
  if (image.width == 0 || image.height == 0 || image.width > 0x7FFFFFFF / 3 ||
      image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3) {
    error = "an image of " + std::to_string(image.width) + "x" + std::to_string(image.height) +
            " pixels with " + std::to_string(image.rgb.size()) + " bytes of colour cannot be a PNG";
    return false;
  }
  if (!encode_with_libpng(image, &png)) {
    png.clear();
    error = "libpng could not encode the image";
    return false;
  }
  return true;
}

bool write_png_file(const std::string& path, const RgbImage& image, std::string& error) {
  std::vector<uint8_t> png;
  if (!encode_png(image, png, error)) {
    error = path + ": " + error;
    return false;
  }
  return write_file_atomically(path, png, error);
}

RgbImage scale_nearest(const RgbImage& image, uint32_t width, uint32_t height) {
  RgbImage out;
  if (image.width == 0 || image.height == 0 ||
      image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3)
    return out;
  out.width = width;
  out.height = height;
  out.rgb.resize(static_cast<size_t>(width) * height * 3);
  for (uint32_t y = 0; y < height; ++y) {
    const uint64_t sy = hw::nearest_source(y, height, image.height);
    for (uint32_t x = 0; x < width; ++x) {
      const uint64_t sx = hw::nearest_source(x, width, image.width);
      const uint8_t* s = image.rgb.data() + 3 * (sy * image.width + sx);
      uint8_t* d = out.rgb.data() + 3 * (static_cast<size_t>(y) * width + x);
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }
  return out;
}

}  // namespace marquee
