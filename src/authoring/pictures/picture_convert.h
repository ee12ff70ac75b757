// Any picture (a photo, a painting, a drawing of any size and colours)
// made into a show's picture: 320x200 pixels in at most 256 colours of the
// VGA's 6 bits a component, with chosen palette entries left out of it for
// the scroll text's gradients and the cycle ranges.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "core/presentation.h"

namespace marquee::authoring {

enum class PictureFit {
  fill,  // scaled to cover the screen, what lies beyond it cropped
  fit,   // scaled to lie inside the screen, black bars on two sides
};

struct ConvertOptions {
  PictureFit fit = PictureFit::fill;
  int colours = 256;  // at most this many, 1..256
  bool dither = true;
  // Entries that no pixel of the picture is given: they keep the colour
  // kept_palette holds for them (6-bit components, black by default).
  std::array<bool, 256> kept{};
  std::array<uint8_t, 768> kept_palette{};
};

// The palette entries left for the picture's colours: those not kept.
int free_entries(const ConvertOptions& options);

// The image in `bytes` as a picture. The screen is seen at 4:3, so an
// image's pixels are taken as square and the picture's as 5:6, except in an
// image of exactly 320x200, which is taken pixel for pixel. Its colours go to
// the free entries in order of brightness, the darkest first; free entries
// it does not need are black. False with an error naming `path` when the
// image cannot be read.
bool convert_picture(const std::string& path, std::span<const uint8_t> bytes,
                     const ConvertOptions& options, Picture& picture, std::string& error);

// The palette of a picture file, for the kept entries: a picture the show
// folder importers read gives its 256 entries as a build would; an indexed
// PNG of another size its PLTE; any other image its colour map, or else its
// colours in the order they first appear, if it has at most 256. Components
// are 6-bit; `entries` says how many the file gives.
bool read_palette_file(const std::string& path, std::span<const uint8_t> bytes,
                       std::array<uint8_t, 768>& palette, int& entries, std::string& error);

}  // namespace marquee::authoring
