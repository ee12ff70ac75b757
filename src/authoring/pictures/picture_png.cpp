#include <cstring>

#include "authoring/pictures/picture_common.h"
#include "authoring/pictures/png_reader.h"
#include "export/png_image.h"
#include "hw/frame.h"

namespace marquee::authoring {

namespace {

constexpr size_t k_crng_bytes = 6;  // rate BE16, flags BE16, low, high

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// Sample x of a row as stored: packed high bits first below 8 bits, host
// order at 16.
uint32_t sample_at(const uint8_t* row, uint32_t index, uint8_t depth) {
  switch (depth) {
    case 16: {
      uint16_t v;
      std::memcpy(&v, row + 2 * size_t{index}, 2);
      return v;
    }
    case 8: return row[index];
    default: {
      const uint32_t bit = index * depth;
      const uint32_t shift = 8 - depth - bit % 8;
      return (row[bit / 8] >> shift) & ((1u << depth) - 1);
    }
  }
}

// A sample of `depth` bits as the 8 bits the palette holds.
uint8_t to_8bit(uint32_t v, uint8_t depth) {
  if (depth == 16) return static_cast<uint8_t>(v >> 8);
  return static_cast<uint8_t>(v * 255 / ((1u << depth) - 1));
}

// Whether a sample reduces to 6 bits with nothing lost.
bool exact(uint32_t v, uint8_t depth) {
  const uint8_t v8 = to_8bit(v, depth);
  const uint8_t widened = hw::dac_to_8bit(static_cast<uint8_t>(v8 >> 2));
  return depth == 16 ? v == uint32_t{widened} * 257 : v8 == widened;
}

// Indexed files keep their indices; grey ones use the grey level (its top
// 8 bits at 16) as the index into a ramp of greys, so that a grey picture
// can cycle its levels.
void read_indexed(const std::string& path, const PngLayout& layout, const PngImageData& image,
                  ImportedPicture& out, Diagnostics& diag) {
  const uint8_t depth = layout.bit_depth;
  const int step = layout.channels();  // grey + alpha: the grey sample comes first
  for (uint32_t y = 0; y < k_picture_height; ++y) {
    const uint8_t* row = image.samples.data() + y * image.row_bytes;
    for (uint32_t x = 0; x < k_picture_width; ++x) {
      const uint32_t v = sample_at(row, x * step, depth);
      out.picture.pixels[y * k_picture_width + x] = static_cast<uint8_t>(depth == 16 ? v >> 8 : v);
    }
  }
  if (layout.colour_type == 3) {
    set_palette_8bit(path, image.palette, out.picture, diag);
    return;
  }
  const uint32_t levels = depth == 16 ? 256 : 1u << depth;
  std::vector<std::array<uint8_t, 3>> ramp(levels);
  for (uint32_t i = 0; i < levels; ++i) {
    const uint8_t g = depth == 16 ? static_cast<uint8_t>(i) : to_8bit(i, depth);
    ramp[i] = {g, g, g};
  }
  set_palette_8bit(path, ramp, out.picture, diag);
}

// Truecolour: entries in the order colours first appear in raster order,
// counted once reduced to 6 bits.
bool read_truecolour(const std::string& path, const PngLayout& layout, const PngImageData& image,
                     ImportedPicture& out, Diagnostics& diag) {
  const uint8_t depth = layout.bit_depth;
  const int step = layout.channels();
  std::vector<int16_t> entry_of(1u << 18, -1);
  int colours = 0;
  int inexact = -1;
  std::array<uint8_t, 3> inexact_rgb{};
  out.picture.palette.fill(0);
  for (uint32_t y = 0; y < k_picture_height; ++y) {
    const uint8_t* row = image.samples.data() + y * image.row_bytes;
    for (uint32_t x = 0; x < k_picture_width; ++x) {
      std::array<uint32_t, 3> v{};
      std::array<uint8_t, 3> c6{};
      for (int c = 0; c < 3; ++c) {
        v[c] = sample_at(row, x * step + c, depth);
        c6[c] = static_cast<uint8_t>(to_8bit(v[c], depth) >> 2);
      }
      const uint32_t key = (uint32_t{c6[0]} << 12) | (uint32_t{c6[1]} << 6) | c6[2];
      if (entry_of[key] < 0) {
        if (colours < 256)
          for (int c = 0; c < 3; ++c) out.picture.palette[3 * colours + c] = c6[c];
        entry_of[key] = static_cast<int16_t>(colours++);
      }
      const int entry = entry_of[key];
      if (entry < 256) {
        out.picture.pixels[y * k_picture_width + x] = static_cast<uint8_t>(entry);
        if ((inexact < 0 || entry < inexact) &&
            !(exact(v[0], depth) && exact(v[1], depth) && exact(v[2], depth))) {
          inexact = entry;
          for (int c = 0; c < 3; ++c) inexact_rgb[c] = to_8bit(v[c], depth);
        }
      }
    }
  }
  if (colours > 256) {
    diag.error({path, 0, 0}, "the picture has " + std::to_string(colours) +
                                 " colours (counted in the VGA's 6 bits a component); a show's "
                                 "picture has at most 256: reduce it to 256 colours");
    return false;
  }
  warn_inexact_entry(path, inexact, inexact_rgb, diag);
  return true;
}

bool read_ranges(const std::string& path, const PngLayout& layout, ImportedPicture& out,
                 Diagnostics& diag) {
  for (const PngChunkView& c : layout.chunks) {
    if (std::memcmp(c.type.data(), "crNg", 4) != 0) continue;
    if (c.data.size() % k_crng_bytes != 0) {
      diag.error(byte_position(path, c.offset),
                 "the crNg chunk at byte " + std::to_string(c.offset) + " holds " +
                     std::to_string(c.data.size()) +
                     " bytes, not 6 a cycle range: the file is corrupt");
      return false;
    }
    for (size_t i = 0; i < c.data.size(); i += k_crng_bytes) {
      const uint8_t* d = c.data.data() + i;
      const SourcePosition where = byte_position(path, c.offset + 8 + i);
      if (!add_range(out.cycle_slots, slot_from_crng(be16(d), be16(d + 2), d[4], d[5], where, diag),
                     where, diag))
        return false;
    }
  }
  return true;
}

}  // namespace

bool import_png_picture(const std::string& path, std::span<const uint8_t> bytes,
                        ImportedPicture& out, Diagnostics& diag) {
  out = ImportedPicture{};
  PngLayout layout;
  if (!read_png_layout(path, bytes, layout, diag)) return false;
  if (!check_picture_size(path, layout.width, layout.height, diag)) return false;
  PngImageData image;
  if (!decode_png_image(path, bytes, layout, PngSamples::as_stored, image, diag)) return false;
  const bool indexed =
      layout.colour_type == 0 || layout.colour_type == 3 || layout.colour_type == 4;
  if (indexed)
    read_indexed(path, layout, image, out, diag);
  else if (!read_truecolour(path, layout, image, out, diag))
    return false;
  if (!read_ranges(path, layout, out, diag)) {
    out = ImportedPicture{};
    return false;
  }
  return true;
}

bool crng_from_slot(const CycleSlot& slot, CrngRange& range) {
  range = {};
  range.low = slot.first;
  range.high = slot.last;
  if (slot.counter != 0) return false;
  if (slot.mode == 2) return slot.first == 21 && slot.last == 21 && slot.speed == 21;
  if (slot.mode > 1 || slot.speed < 1 || slot.speed > 127 || slot.first == slot.last) return false;
  // The rate whose speed rounds back to this one: for speeds 1..127 the
  // rounding error of the rate moves the speed by less than half a tick.
  const int64_t numerator = int64_t{70} * 16384;
  const int64_t denominator = int64_t{60} * slot.speed;
  range.rate = static_cast<uint16_t>((2 * numerator + denominator) / (2 * denominator));
  range.flags = static_cast<uint16_t>(1 | (slot.mode == 1 ? 2 : 0));
  return true;
}

bool encode_picture_png(const Picture& picture, std::span<const CycleSlot> ranges,
                        std::vector<uint8_t>& png, std::string& error) {
  png.clear();
  std::vector<exports::PngChunk> chunks;
  if (!ranges.empty()) {
    if (ranges.size() > static_cast<size_t>(k_max_ranges)) {
      error = "a picture stores at most 16 cycle ranges, not " + std::to_string(ranges.size());
      return false;
    }
    exports::PngChunk crng{{'c', 'r', 'N', 'g'}, {}};
    for (size_t i = 0; i < ranges.size(); ++i) {
      CrngRange r;
      if (!crng_from_slot(ranges[i], r)) {
        const CycleSlot& s = ranges[i];
        error = "cycle slot " + std::to_string(i) + " (first " + std::to_string(s.first) +
                ", last " + std::to_string(s.last) + ", speed " + std::to_string(s.speed) +
                ", mode " + std::to_string(s.mode) + ", counter " + std::to_string(s.counter) +
                ") has no crNg range that reads back as it";
        return false;
      }
      crng.data.insert(
          crng.data.end(),
          {static_cast<uint8_t>(r.rate >> 8), static_cast<uint8_t>(r.rate),
           static_cast<uint8_t>(r.flags >> 8), static_cast<uint8_t>(r.flags), r.low, r.high});
    }
    chunks.push_back(std::move(crng));
  }
  std::vector<std::array<uint8_t, 3>> palette(256);
  for (size_t i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) palette[i][c] = hw::dac_to_8bit(picture.palette[3 * i + c]);
  return exports::encode_indexed_png(k_picture_width, k_picture_height, palette, picture.pixels,
                                     chunks, png, error);
}

}  // namespace marquee::authoring
