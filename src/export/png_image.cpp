#include "export/png_image.h"

#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "files/atomic_file.h"
#include "hw/scale.h"

namespace marquee::exports {

namespace {

// Lets unique_ptr free the context on every way out, so the early returns need no clean-up of
// their own.
struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngFree>;

// Every image this program writes is 8 bits a sample and not interlaced;
// rows holds the samples of each row in turn, with no filter bytes.
bool encode_image(const spng_ihdr& ihdr, const spng_plte* plte, std::span<const PngChunk> extra,
                  std::span<const uint8_t> rows, std::vector<uint8_t>& png, std::string& error) {
  png.clear();
  SpngContext ctx{spng_ctx_new(SPNG_CTX_ENCODER)};
  if (!ctx) {
    error = "out of memory for the PNG encoder";
    return false;
  }
  // The setters take pointers to non-const structs, hence these local copies.
  spng_ihdr header = ihdr;
  spng_plte palette{};
  std::vector<spng_unknown_chunk> chunks;
  for (const PngChunk& c : extra) {
    spng_unknown_chunk u{};
    for (int i = 0; i < 4; ++i) u.type[i] = static_cast<uint8_t>(c.type[i]);
    // The record only points at the chunk's bytes, so extra must stay unchanged until the encoding
    // is done.
    u.length = c.data.size();
    // The encoder only reads the chunk's data.
    u.data = const_cast<uint8_t*>(c.data.data());
    // Without a palette there is no PLTE chunk to follow, so the extra chunks go right after the
    // header.
    u.location = plte != nullptr ? SPNG_AFTER_PLTE : SPNG_AFTER_IHDR;
    chunks.push_back(u);
  }
  // Each call below runs only while err is 0, so the first failure is the one reported. The output
  // option has to be set before encoding starts.
  int err = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  if (!err) err = spng_set_ihdr(ctx.get(), &header);
  if (!err && plte != nullptr) {
    palette = *plte;
    err = spng_set_plte(ctx.get(), &palette);
  }
  if (!err && !chunks.empty())
    err = spng_set_unknown_chunks(ctx.get(), chunks.data(), static_cast<uint32_t>(chunks.size()));
  // The finalize flag also writes the closing IEND chunk, without which the PNG would be
  // incomplete.
  if (!err)
    err =
        spng_encode_image(ctx.get(), rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  size_t length = 0;
  void* buffer = err ? nullptr : spng_get_png_buffer(ctx.get(), &length, &err);
  if (err || buffer == nullptr) {
    error = std::string("the PNG encoder failed: ") + spng_strerror(err);
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  png.assign(bytes, bytes + length);
  // The buffer belongs to the caller once it is fetched, and png has its own copy by now.
  std::free(buffer);
  return true;
}

std::string size_error(uint32_t width, uint32_t height, size_t bytes, const char* what) {
  return "an image of " + std::to_string(width) + "x" + std::to_string(height) + " pixels with " +
         std::to_string(bytes) + " bytes of " + what + " cannot be a PNG";
}

}  // namespace

bool encode_png(const RgbImage& image, std::vector<uint8_t>& png, std::string& error) {
  png.clear();
  // The limit keeps a row's 3 * width bytes within 31 bits, which allows 715,827,882 pixels. The
  // expected size is multiplied as size_t, not in 32 bits.
  if (image.width == 0 || image.height == 0 || image.width > 0x7FFFFFFF / 3 ||
      image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3) {
    error = size_error(image.width, image.height, image.rgb.size(), "colour");
    return false;
  }
  spng_ihdr ihdr{};
  ihdr.width = image.width;
  ihdr.height = image.height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  return encode_image(ihdr, nullptr, {}, image.rgb, png, error);
}

bool encode_indexed_png(uint32_t width, uint32_t height,
                        std::span<const std::array<uint8_t, 3>> palette,
                        std::span<const uint8_t> indices, std::span<const PngChunk> chunks,
                        std::vector<uint8_t>& png, std::string& error) {
  png.clear();
  // One byte per pixel lets the width go up to PNG's own limit. Keeping each index below
  // palette.size() is left to the caller.
  if (width == 0 || height == 0 || width > 0x7FFFFFFF ||
      indices.size() != static_cast<size_t>(width) * height) {
    error = size_error(width, height, indices.size(), "indices");
    return false;
  }
  // Has to come before the copy below, as plte.entries has room for 256.
  if (palette.empty() || palette.size() > 256) {
    error = "a PNG palette holds 1 to 256 entries, not " + std::to_string(palette.size());
    return false;
  }
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
  spng_plte plte{};
  plte.n_entries = static_cast<uint32_t>(palette.size());
  for (size_t i = 0; i < palette.size(); ++i)
    plte.entries[i] = {palette[i][0], palette[i][1], palette[i][2], 255};
  return encode_image(ihdr, &plte, chunks, indices, png, error);
}

bool write_png_file(const std::string& path, const RgbImage& image, std::string& error) {
  std::vector<uint8_t> png;
  if (!encode_png(image, png, error)) {
    error = path + ": " + error;
    return false;
  }
  return files::write_file_atomically(path, png, error);
}

RgbImage scale_nearest(const RgbImage& image, uint32_t width, uint32_t height) {
  RgbImage out;
  if (image.width == 0 || image.height == 0 ||
      image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3)
    return out;
  out.width = width;
  out.height = height;
  out.rgb.resize(static_cast<size_t>(width) * height * 3);
  hw::NearestMap columns, rows;
  columns.build(width, image.width);
  rows.build(height, image.height);
  struct Pixels {
    const uint8_t* from;
    uint8_t* to;
    const uint8_t* source(uint32_t s) const { return from + size_t{3} * s; }
    void put(uint32_t x, const uint8_t* v) const { std::memcpy(to + size_t{3} * x, v, 3); }
  };
  const size_t row_bytes = size_t{3} * width;
  uint8_t* const first = out.rgb.data();
  hw::nearest_rows(
      rows, 0, height,
      [&](uint32_t y, uint32_t sy) {
        hw::nearest_row(
            columns, 0, width,
            Pixels{image.rgb.data() + size_t{3} * sy * image.width, first + y * row_bytes});
      },
      [&](uint32_t y, uint32_t from) {
        std::memcpy(first + y * row_bytes, first + from * row_bytes, row_bytes);
      });
  return out;
}

}  // namespace marquee::exports
