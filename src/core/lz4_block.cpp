#include "core/lz4_block.h"

#include <cstring>

namespace marquee {

namespace {

// A length of 15 in a token's nibble goes on in the bytes after it: each
// adds its value, and a byte of 255 says another follows.
bool extend_length(const uint8_t*& p, const uint8_t* end, uint32_t& length) {
  uint8_t b = 255;
  while (b == 255) {
    if (p == end) return false;
    b = *p++;
    length += b;
    // No block this decoder takes holds more than 4 GiB.
    if (length > 0xF0000000u) return false;
  }
  return true;
}

}  // namespace

Lz4Status lz4_decode_block(const uint8_t* in, uint32_t in_bytes, uint8_t* out,
                           uint32_t out_capacity, uint32_t& out_bytes) {
  const uint8_t* p = in;
  const uint8_t* const end = in + in_bytes;
  uint32_t at = 0;
  out_bytes = 0;
  if (in_bytes == 0) return Lz4Status::truncated;
  for (;;) {
    if (p == end) return Lz4Status::truncated;
    const uint8_t token = *p++;
    uint32_t literals = token >> 4;
    if (literals == 15 && !extend_length(p, end, literals)) return Lz4Status::truncated;
    if (literals > static_cast<uint32_t>(end - p)) return Lz4Status::truncated;
    if (literals > out_capacity - at) return Lz4Status::too_long;
    if (literals != 0) std::memcpy(out + at, p, literals);
    p += literals;
    at += literals;
    out_bytes = at;
    // The last sequence is literals alone and ends the block.
    if (p == end) return Lz4Status::ok;
    if (end - p < 2) return Lz4Status::truncated;
    const uint32_t offset = p[0] | (uint32_t{p[1]} << 8);
    p += 2;
    if (offset == 0 || offset > at) return Lz4Status::bad_offset;
    uint32_t length = token & 15;
    if (length == 15 && !extend_length(p, end, length)) return Lz4Status::truncated;
    length += 4;
    if (length > out_capacity - at) return Lz4Status::too_long;
    // A match may overlap the bytes it makes: copied in spans no longer than
    // the distance from its source, which doubles each time, each span
    // repeats the pattern exactly.
    const uint8_t* from = out + at - offset;
    uint8_t* to = out + at;
    uint32_t left = length;
    while (left > 0) {
      const auto gap = static_cast<uint32_t>(to - from);
      const uint32_t span = gap < left ? gap : left;
      std::memcpy(to, from, span);
      to += span;
      left -= span;
    }
    at += length;
    out_bytes = at;
  }
}

}  // namespace marquee
