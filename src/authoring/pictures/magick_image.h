// Images of the common formats read through ImageMagick, and only as
// images: the bytes are handed over in memory with the format named, so no
// file name, coder prefix ("label:", "msl:", "text:"), "@list" or delegate
// program ever reaches the library, and the formats it may decode are the
// plain raster ones this file names.
#pragma once

#include <Magick++.h>

#include <cstdint>
#include <span>
#include <string>

namespace marquee::authoring {

// The ImageMagick coder for an image of these bytes, found from their
// first bytes; empty when they are none of the raster formats read here.
std::string raster_format_of(std::span<const uint8_t> bytes);

// The formats raster_format_of finds, as a message names them.
extern const char* const k_raster_formats_named;

enum class RasterRead {
  as_shown,   // turned upright as its orientation tag says, in sRGB, laid
              // over black where it is transparent
  as_stored,  // as the file holds it, its colour map kept
};

// Reads the first image of `bytes`. False with error naming `path` when the
// bytes are no image of those formats, are damaged, or declare an image
// larger than the limits set for reading.
bool read_raster_image(const std::string& path, std::span<const uint8_t> bytes, RasterRead how,
                       Magick::Image& image, std::string& error);

// The reason of an ImageMagick exception, without the program name in
// front and the source location behind.
std::string magick_reason(const std::exception& e);

}  // namespace marquee::authoring
