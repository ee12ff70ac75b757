// ILBM and PBM pictures: an IFF FORM of chunks (4-byte id, big-endian
// 32-bit length, data padded to an even length).
//   BMHD  width, height (BE16 at 0, 2), planes (8), masking (9: 1 = a mask
//         plane follows each row's planes), compression (10: 0 none,
//         1 ByteRun1)
//   CMAP  8-bit RGB triples
//   CAMG  Amiga display mode (BE32): 800h hold-and-modify, 80h extra half-brite
//   CRNG  pad BE16, rate BE16, flags BE16, low, high
//   CCRT  direction BE16, start, end, seconds BE32, microseconds BE32, pad
//   BODY  ILBM: each row as `planes` bit planes (+ mask), each a multiple of
//         16 bits wide; PBM: one byte a pixel, rows padded to even lengths
#include <cstring>

#include "authoring/pictures/picture_common.h"
#include "authoring/pictures/png_reader.h"

namespace marquee::authoring {

namespace {

constexpr uint32_t k_camg_ham = 0x800;
constexpr uint32_t k_camg_ehb = 0x80;

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

struct Header {
  uint16_t width = 0, height = 0;
  uint8_t planes = 0, masking = 0, compression = 0;
};

struct Body {
  size_t offset = 0;
  std::span<const uint8_t> data;
};

// ByteRun1: n in 0..127 copies n+1 bytes, -1..-127 repeats the next byte
// 1-n times, -128 does nothing. Runs may cross rows; the stream is decoded
// until `out` is full.
bool unpack_byterun1(std::span<const uint8_t> in, std::vector<uint8_t>& out, size_t& used) {
  size_t i = 0, o = 0;
  while (o < out.size()) {
    if (i >= in.size()) {
      used = i;
      return false;
    }
    const auto n = static_cast<int8_t>(in[i++]);
    if (n >= 0) {
      const size_t count = static_cast<size_t>(n) + 1;
      if (in.size() - i < count) {
        used = i;
        return false;
      }
      for (size_t k = 0; k < count && o < out.size(); ++k) out[o++] = in[i + k];
      i += count;
    } else if (n != -128) {
      if (i >= in.size()) {
        used = i;
        return false;
      }
      const uint8_t v = in[i++];
      for (int k = 0; k < 1 - n && o < out.size(); ++k) out[o++] = v;
    }
  }
  used = i;
  return true;
}

bool read_body(const std::string& path, const Header& h, bool chunky, const Body& body,
               Picture& picture, Diagnostics& diag) {
  const size_t plane_bytes = chunky ? (h.width + 1u) & ~1u : ((h.width + 15u) / 16u) * 2u;
  const int planes = chunky ? 1 : h.planes + (h.masking == 1 ? 1 : 0);
  const size_t row_bytes = plane_bytes * planes;
  std::vector<uint8_t> raw(row_bytes * h.height);
  if (h.compression == 1) {
    size_t used = 0;
    if (!unpack_byterun1(body.data, raw, used)) {
      diag.error(byte_position(path, body.offset + 8 + used),
                 "the BODY chunk at byte " + std::to_string(body.offset) +
                     " ends before its ByteRun1 data fills the picture: the file is truncated "
                     "or corrupt");
      return false;
    }
  } else {
    if (body.data.size() < raw.size()) {
      diag.error(byte_position(path, body.offset),
                 "the BODY chunk at byte " + std::to_string(body.offset) + " holds " +
                     std::to_string(body.data.size()) + " bytes; a " + std::to_string(h.width) +
                     "x" + std::to_string(h.height) + " picture needs " +
                     std::to_string(raw.size()) + ": the file is truncated or corrupt");
      return false;
    }
    std::memcpy(raw.data(), body.data.data(), raw.size());
  }
  for (uint32_t y = 0; y < k_picture_height; ++y) {
    const uint8_t* row = raw.data() + y * row_bytes;
    uint8_t* out = picture.pixels.data() + y * k_picture_width;
    if (chunky) {
      std::memcpy(out, row, k_picture_width);
      continue;
    }
    // Plane p holds bit p of each pixel; a mask plane, last, is skipped.
    for (uint32_t x = 0; x < k_picture_width; ++x) {
      uint8_t v = 0;
      for (int p = 0; p < h.planes; ++p)
        v |= static_cast<uint8_t>(((row[p * plane_bytes + x / 8] >> (7 - x % 8)) & 1) << p);
      out[x] = v;
    }
  }
  return true;
}

bool check_header(const std::string& path, const Header& h, bool chunky, uint32_t camg, size_t at,
                  Diagnostics& diag) {
  const SourcePosition where = byte_position(path, at);
  if (camg & k_camg_ham) {
    diag.error(where,
               "a hold-and-modify (HAM) picture, whose pixels change the colour of the pixel "
               "before them: the VGA cannot show it; convert it to 256 colours with a palette");
    return false;
  }
  if (camg & k_camg_ehb) {
    diag.error(where,
               "an extra-half-brite (EHB) picture, whose upper 32 colours are not in its "
               "palette: convert it to 64 or 256 colours with a palette");
    return false;
  }
  if (h.planes == 0 || h.planes > 8 || (chunky && h.planes != 8)) {
    diag.error(where, "the picture has " + std::to_string(h.planes) +
                          " bit planes; a show's picture has 1 to 8 (at most 256 colours): save "
                          "it with a palette of 256 colours or fewer");
    return false;
  }
  if (h.compression > 1) {
    diag.error(where, "the BODY uses compression " + std::to_string(h.compression) +
                          "; this reader knows none (0) and ByteRun1 (1): save it with either");
    return false;
  }
  return check_picture_size(path, h.width, h.height, diag);
}

}  // namespace

bool import_ilbm_picture(const std::string& path, std::span<const uint8_t> bytes,
                         ImportedPicture& out, Diagnostics& diag) {
  out = ImportedPicture{};
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "FORM", 4) != 0 ||
      (std::memcmp(bytes.data() + 8, "ILBM", 4) != 0 &&
       std::memcmp(bytes.data() + 8, "PBM ", 4) != 0)) {
    diag.error(byte_position(path, 0),
               "not an ILBM or PBM file: it does not start with FORM "
               "and ILBM or PBM");
    return false;
  }
  const bool chunky = bytes[8] == 'P';
  const size_t form_end = std::min<size_t>(bytes.size(), size_t{be32(bytes.data() + 4)} + 8);
  Header h;
  bool have_header = false, have_cmap = false;
  uint32_t camg = 0;
  size_t header_at = 0;
  Body body;
  std::vector<std::array<uint8_t, 3>> cmap;
  size_t pos = 12;
  while (pos < form_end && form_end - pos >= 8) {
    const uint8_t* head = bytes.data() + pos;
    const std::string id(reinterpret_cast<const char*>(head), 4);
    const uint32_t length = be32(head + 4);
    if (form_end - pos - 8 < length) {
      diag.error(byte_position(path, pos), "the " + id + " chunk at byte " + std::to_string(pos) +
                                               " holds " + std::to_string(length) +
                                               " bytes but the file ends at byte " +
                                               std::to_string(form_end) + ": it is truncated");
      return false;
    }
    const std::span<const uint8_t> data = bytes.subspan(pos + 8, length);
    const SourcePosition where = byte_position(path, pos);
    auto too_short = [&](size_t need) {
      diag.error(where, "the " + id + " chunk at byte " + std::to_string(pos) + " holds " +
                            std::to_string(length) + " bytes, fewer than its " +
                            std::to_string(need) + ": the file is corrupt");
      return false;
    };
    if (id == "BMHD") {
      if (length < 20) return too_short(20);
      h = {be16(data.data()), be16(data.data() + 2), data[8], data[9], data[10]};
      have_header = true;
      header_at = pos;
    } else if (id == "CMAP") {
      if (length / 3 > 256) {
        diag.error(where, "the palette (CMAP) has " + std::to_string(length / 3) +
                              " colours; a show's picture has at most 256: reduce it");
        return false;
      }
      cmap.clear();
      for (size_t i = 0; i + 3 <= length; i += 3)
        cmap.push_back({data[i], data[i + 1], data[i + 2]});
      have_cmap = true;
    } else if (id == "CAMG") {
      if (length < 4) return too_short(4);
      camg = be32(data.data());
    } else if (id == "CRNG") {
      if (length < 8) return too_short(8);
      if (!add_range(out.cycle_slots,
                     slot_from_crng(be16(data.data() + 2), be16(data.data() + 4), data[6], data[7],
                                    where, diag),
                     where, diag))
        return false;
    } else if (id == "CCRT") {
      if (length < 12) return too_short(12);
      const CycleSlot s = slot_from_ccrt(static_cast<int16_t>(be16(data.data())), data[2], data[3],
                                         static_cast<int32_t>(be32(data.data() + 4)),
                                         static_cast<int32_t>(be32(data.data() + 8)), where, diag);
      if (!add_range(out.cycle_slots, s, where, diag)) return false;
    } else if (id == "BODY") {
      body = {pos, data};
    }
    pos += 8 + length + (length & 1);
  }
  if (!have_header) {
    diag.error(byte_position(path, 12),
               "no BMHD chunk (the picture's header): the file is corrupt");
    return false;
  }
  if (!check_header(path, h, chunky, camg, header_at, diag)) return false;
  if (body.offset == 0) {
    diag.error(byte_position(path, form_end), "no BODY chunk: the file is truncated");
    return false;
  }
  if (!have_cmap) {
    diag.error(byte_position(path, 12),
               "no CMAP chunk, so every colour would be black: save the picture with its palette");
    return false;
  }
  if (!read_body(path, h, chunky, body, out.picture, diag)) return false;
  set_palette_8bit(path, cmap, out.picture, diag);
  return true;
}

}  // namespace marquee::authoring
