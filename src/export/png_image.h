// PNG output of RGB images: the frames and specimens a host writes out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export/rgb_image.h"

namespace marquee {

// The image as an 8-bit RGB PNG file, in memory. False (with a reason in
// error) if the image's size does not match its pixels or libpng fails.
bool encode_png(const RgbImage& image, std::vector<uint8_t>& png, std::string& error);

// Writes the image as a PNG through a temporary file, so that a failed write
// leaves nothing behind. The error names the file.
bool write_png_file(const std::string& path, const RgbImage& image, std::string& error);

// The image scaled to width x height by nearest neighbour: each output pixel
// takes the source pixel its centre falls on. A 320x200 frame scaled to
// 640x480 shows as a 4:3 monitor shows it.
RgbImage scale_nearest(const RgbImage& image, uint32_t width, uint32_t height);

}  // namespace marquee
