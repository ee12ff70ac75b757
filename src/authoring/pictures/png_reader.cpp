#include "authoring/pictures/png_reader.h"

#include <spng.h>
#include <zlib.h>

#include <cstring>
#include <memory>

namespace marquee::authoring {

namespace {

constexpr uint8_t k_signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// What any image the readers accept can take once decoded; the callers check
// the size the show wants before they decode.
constexpr size_t k_max_decoded_bytes = size_t{64} << 20;

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool is_type(const PngChunkView& c, const char* type) {
  return std::memcmp(c.type.data(), type, 4) == 0;
}

std::string type_name(const std::array<char, 4>& t) { return std::string(t.data(), 4); }

bool is_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The bit depths PNG allows for each colour type.
bool valid_depth(uint8_t colour_type, uint8_t depth) {
  switch (colour_type) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

bool read_ihdr(const std::string& path, const PngChunkView& c, PngLayout& layout,
               Diagnostics& diag) {
  if (!is_type(c, "IHDR") || c.data.size() != 13) {
    diag.error(byte_position(path, c.offset),
               "the first chunk is " + type_name(c.type) + " of " + std::to_string(c.data.size()) +
                   " bytes, not the 13-byte IHDR: the file is corrupt");
    return false;
  }
  const uint8_t* d = c.data.data();
  layout.width = be32(d);
  layout.height = be32(d + 4);
  layout.bit_depth = d[8];
  layout.colour_type = d[9];
  layout.interlaced = d[12] == 1;
  if (layout.width == 0 || layout.height == 0 || layout.width > 0x7FFFFFFF ||
      layout.height > 0x7FFFFFFF || !valid_depth(layout.colour_type, layout.bit_depth) ||
      d[10] != 0 || d[11] != 0 || d[12] > 1) {
    diag.error(byte_position(path, c.offset),
               "the IHDR chunk is not a valid PNG header (" + std::to_string(layout.width) + "x" +
                   std::to_string(layout.height) + ", colour type " +
                   std::to_string(layout.colour_type) + ", " + std::to_string(layout.bit_depth) +
                   " bits): the file is corrupt");
    return false;
  }
  return true;
}

struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

}  // namespace

int PngLayout::channels() const {
  switch (colour_type) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
  }
}

SourcePosition byte_position(const std::string& path, size_t offset) {
  return {path, 1, static_cast<int>(std::min<size_t>(offset, 0x7FFFFFFE)) + 1};
}

bool read_png_layout(const std::string& path, std::span<const uint8_t> bytes, PngLayout& layout,
                     Diagnostics& diag) {
  layout = PngLayout{};
  if (bytes.size() < 8 || std::memcmp(bytes.data(), k_signature, 8) != 0) {
    diag.error(byte_position(path, 0), "not a PNG file: it does not start with the PNG signature");
    return false;
  }
  size_t pos = 8;
  bool seen_plte = false, seen_idat = false;
  for (;;) {
    if (bytes.size() - pos < 8) {
      diag.error(byte_position(path, pos), "the file ends at byte " + std::to_string(bytes.size()) +
                                               " before its IEND chunk: it is truncated");
      return false;
    }
    const uint8_t* head = bytes.data() + pos;
    const uint32_t length = be32(head);
    PngChunkView c;
    for (int i = 0; i < 4; ++i) c.type[i] = static_cast<char>(head[4 + i]);
    c.offset = pos;
    if (!is_letter(head[4]) || !is_letter(head[5]) || !is_letter(head[6]) || !is_letter(head[7]) ||
        length > 0x7FFFFFFF) {
      diag.error(byte_position(path, pos),
                 "no PNG chunk starts here (a chunk type is four letters): the file is corrupt");
      return false;
    }
    if (bytes.size() - pos < uint64_t{length} + 12) {
      diag.error(byte_position(path, pos),
                 "the " + type_name(c.type) + " chunk at byte " + std::to_string(pos) + " holds " +
                     std::to_string(length) + " bytes but the file ends at byte " +
                     std::to_string(bytes.size()) + ": it is truncated");
      return false;
    }
    c.data = bytes.subspan(pos + 8, length);
    const uint32_t stored_crc = be32(head + 8 + length);
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), head + 4, static_cast<uInt>(length + 4));
    if (crc != stored_crc) {
      diag.error(byte_position(path, pos), "the " + type_name(c.type) + " chunk at byte " +
                                               std::to_string(pos) +
                                               " fails its CRC check: the file is corrupt");
      return false;
    }
    if (layout.chunks.empty() && !read_ihdr(path, c, layout, diag)) return false;
    const bool critical = head[4] >= 'A' && head[4] <= 'Z';
    if (critical && !is_type(c, "IHDR") && !is_type(c, "PLTE") && !is_type(c, "IDAT") &&
        !is_type(c, "IEND")) {
      diag.error(byte_position(path, pos),
                 "the file needs the chunk " + type_name(c.type) +
                     ", which is not part of PNG as this reader knows it: save it as a plain PNG");
      return false;
    }
    if (layout.chunks.size() > 0 && is_type(c, "IHDR")) {
      diag.error(byte_position(path, pos), "a second IHDR chunk: the file is corrupt");
      return false;
    }
    seen_plte = seen_plte || is_type(c, "PLTE");
    seen_idat = seen_idat || is_type(c, "IDAT");
    layout.chunks.push_back(c);
    pos += 12 + length;
    if (is_type(c, "IEND")) break;
  }
  if (!seen_idat) {
    diag.error(byte_position(path, 8), "the file has no IDAT chunk: it holds no image");
    return false;
  }
  if (layout.colour_type == 3 && !seen_plte) {
    diag.error(byte_position(path, 8),
               "an indexed PNG without its PLTE chunk (palette): the file is corrupt");
    return false;
  }
  return true;
}

bool decode_png_image(const std::string& path, std::span<const uint8_t> bytes,
                      const PngLayout& layout, PngSamples format, PngImageData& out,
                      Diagnostics& diag) {
  out = PngImageData{};
  std::vector<uint8_t> stream(k_signature, k_signature + 8);
  size_t first_idat = 8;
  for (const PngChunkView& c : layout.chunks) {
    const bool idat = is_type(c, "IDAT");
    if (idat && first_idat == 8) first_idat = c.offset;
    if (idat || is_type(c, "IHDR") || is_type(c, "PLTE") || is_type(c, "tRNS") ||
        is_type(c, "IEND"))
      stream.insert(stream.end(), bytes.begin() + c.offset,
                    bytes.begin() + c.offset + 12 + c.data.size());
    if (is_type(c, "PLTE"))
      for (size_t i = 0; i + 2 < c.data.size() && out.palette.size() < 256; i += 3)
        out.palette.push_back({c.data[i], c.data[i + 1], c.data[i + 2]});
  }
  const uint64_t bits =
      uint64_t{layout.width} * static_cast<uint64_t>(layout.channels()) * layout.bit_depth;
  out.row_bytes = format == PngSamples::rgba8 ? size_t{layout.width} * 4 : (bits + 7) / 8;
  const uint64_t want = uint64_t{out.row_bytes} * layout.height;
  if (want > k_max_decoded_bytes) {
    diag.error(byte_position(path, 8), "the image is too large to decode");
    return false;
  }
  std::unique_ptr<spng_ctx, SpngFree> ctx{spng_ctx_new(0)};
  if (!ctx) {
    diag.error(byte_position(path, 0), "out of memory for the PNG decoder");
    return false;
  }
  const int fmt = format == PngSamples::rgba8 ? SPNG_FMT_RGBA8 : SPNG_FMT_PNG;
  const int flags = format == PngSamples::rgba8 ? SPNG_DECODE_TRNS : 0;
  size_t size = 0;
  int err = spng_set_png_buffer(ctx.get(), stream.data(), stream.size());
  if (!err) err = spng_decoded_image_size(ctx.get(), fmt, &size);
  if (!err && size != want) err = SPNG_EINTERNAL;
  if (!err) {
    out.samples.resize(size);
    err = spng_decode_image(ctx.get(), out.samples.data(), size, fmt, flags);
  }
  if (err) {
    const bool in_data = err == SPNG_EIDAT_TOO_SHORT || err == SPNG_EIDAT_STREAM ||
                         err == SPNG_EZLIB || err == SPNG_EFILTER;
    if (in_data)
      diag.error(byte_position(path, first_idat),
                 std::string("the image data (IDAT from byte ") + std::to_string(first_idat) +
                     ") is corrupt or cut short: " + spng_strerror(err));
    else
      diag.error(byte_position(path, 8),
                 std::string("the PNG cannot be decoded: ") + spng_strerror(err));
    out = PngImageData{};
    return false;
  }
  return true;
}

}  // namespace marquee::authoring
