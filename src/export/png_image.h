// PNG files: the frames and specimens a host writes out, and the indexed
// images (pictures, font sheets) that show folders hold.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "export/rgb_image.h"

namespace marquee::exports {

// The image as an 8-bit RGB PNG file, in memory. False (with a reason in
// error) if the image's size does not match its pixels or the encoder fails.
bool encode_png(const RgbImage& image, std::vector<uint8_t>& png, std::string& error);

// A chunk the encoder writes as it is, after the palette.
struct PngChunk {
  std::array<char, 4> type{};
  std::vector<uint8_t> data;
};

// An 8-bit indexed PNG of width x height indices (top row first) into a
// palette of 1 to 256 entries of 8-bit RGB, with `chunks` after the palette.
bool encode_indexed_png(uint32_t width, uint32_t height,
                        std::span<const std::array<uint8_t, 3>> palette,
                        std::span<const uint8_t> indices, std::span<const PngChunk> chunks,
                        std::vector<uint8_t>& png, std::string& error);

// Writes the image as a PNG through a temporary file, so that a failed write
// leaves nothing behind. The error names the file.
bool write_png_file(const std::string& path, const RgbImage& image, std::string& error);

// The image scaled to width x height by nearest neighbour
// (hw/scale.h). A 320x200 frame scaled to
// 640x480 shows as a 4:3 monitor shows it.
RgbImage scale_nearest(const RgbImage& image, uint32_t width, uint32_t height);

}  // namespace marquee::exports
