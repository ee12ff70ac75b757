#include "core/crc32.h"

#include <array>

namespace marquee {

namespace {

constexpr uint32_t k_polynomial = 0xEDB88320;

// Entry i is the CRC of the single byte i, eight shifts of the register.
constexpr std::array<uint32_t, 256> make_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? k_polynomial ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> k_table = make_table();

}  // namespace

uint32_t crc32(std::span<const uint8_t> bytes, uint32_t crc) {
  uint32_t c = ~crc;
  for (const uint8_t b : bytes) c = k_table[(c ^ b) & 0xFF] ^ (c >> 8);
  return ~c;
}

}  // namespace marquee
