// The PNG files of a show folder, read with every fault named at its chunk
// and byte offset. The chunks are walked (lengths, CRCs, order of IHDR and
// IEND) before any pixel is decoded, so that a truncated or corrupt file is
// reported where it breaks, and the image is decoded only once its size is
// known to be the one the caller wants.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "authoring/diagnostics.h"

namespace marquee::authoring {

struct PngChunkView {
  std::array<char, 4> type{};
  size_t offset = 0;  // of the chunk's length field
  std::span<const uint8_t> data;
};

struct PngLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t bit_depth = 0;
  uint8_t colour_type = 0;  // 0 grey, 2 RGB, 3 indexed, 4 grey+alpha, 6 RGBA
  bool interlaced = false;
  std::vector<PngChunkView> chunks;  // every chunk, IHDR to IEND, in file order

  int channels() const;
};

// The place of byte `offset` of a binary file, as diagnostics name it.
SourcePosition byte_position(const std::string& path, size_t offset);

// Checks the signature and every chunk's length and CRC, and reads IHDR.
bool read_png_layout(const std::string& path, std::span<const uint8_t> bytes, PngLayout& layout,
                     Diagnostics& diag);

enum class PngSamples {
  as_stored,  // each row's samples as the file holds them (sub-byte packed,
              // 16-bit in host order), interlacing undone
  rgba8,      // 8-bit RGBA, transparency applied
};

struct PngImageData {
  size_t row_bytes = 0;
  std::vector<uint8_t> samples;                 // height * row_bytes
  std::vector<std::array<uint8_t, 3>> palette;  // PLTE, empty if none
};

// Decodes the image of a file read_png_layout accepted. Only the chunks that
// shape the image (IHDR, PLTE, tRNS, IDAT, IEND) reach the decoder, so no
// text or profile chunk costs memory or time.
bool decode_png_image(const std::string& path, std::span<const uint8_t> bytes,
                      const PngLayout& layout, PngSamples format, PngImageData& out,
                      Diagnostics& diag);

}  // namespace marquee::authoring
